#include "delivery/sendmail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mail_test_support.h"
#include "support/mail_servers.h"

namespace velarion {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ImapServer;
using testing::maildir_drafts;
using testing::MailContext;
using testing::request_with_attachments;
using testing::store_root;
using testing::SmtpServer;

TEST(SendMail, SaveForOutlookClientStoresDraftInMaildir) {
    MailContext m;
    m.write_mapi("client=Microsoft Outlook\n");
    DeliveryRequest r = request_with_attachments(m);
    r.lsSend = "SAVE";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.list.lines())
                                    << ::testing::PrintToString(m.t.view.boxes);

    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_EQ(m.list.lines()[0], "07/12/2026 10:30:00 Salvato 0000001234 - " + r.lsTo);
    EXPECT_EQ(m.t.view.tray_tips, std::vector<std::string>{"Salvato 0000001234 - "});

    const auto drafts = maildir_drafts(store_root(m));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_THAT(drafts[0].file, ::testing::MatchesRegex(".*:2,[A-Z]*D[A-Z]*"));
    const std::string d = testing::describe_mime(drafts[0].raw);
    EXPECT_THAT(d, HasSubstr("subject: Fattura n\u00B0 12 - citt\u00E0 di Forl\u00EC\n"));
    EXPECT_THAT(d, HasSubstr("to: mario.rossi@example.it, anna.bianchi@example.it\n"));
    EXPECT_THAT(d, HasSubstr("cc: contabilita@example.it\n"));
    EXPECT_THAT(d, HasSubstr("dnt: ufficio@velarion.example\n"));
    // Two positions: two leading blanks and a line break before the body.
    EXPECT_THAT(d, HasSubstr("body: '  \\nGentile cliente,\\nin allegato la fattura. Cordiali saluti \u20AC 1.000\\n"));
    EXPECT_THAT(d, HasSubstr("attachment: 000123.pdf 16\n"));
    EXPECT_THAT(d, HasSubstr("attachment: condizioni.doc 19\n"));
    EXPECT_LT(d.find("000123.pdf"), d.find("condizioni.doc"));
}

TEST(SendMail, SendGoesThroughSmtpWithBlindCopyOnlyInTheEnvelope) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    MailContext m;
    m.write_mapi("client=Thunderbird\ntransport=" + smtp.url() + "\n");
    DeliveryRequest r = request_with_attachments(m);
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    // A send needs no store: the session never signed on to one.
    EXPECT_FALSE(m.dispatcher.state().bSessioneMAPI);
    EXPECT_FALSE(fs::exists(store_root(m)));
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_EQ(m.list.lines()[0], "07/12/2026 10:30:00 Inviato 0000001234 - " + r.lsTo + " - 10:30:00");
    EXPECT_EQ(m.t.view.tray_tips, std::vector<std::string>{"Inviato 0000001234 - "});

    const auto received = smtp.messages(1);
    ASSERT_EQ(received.size(), 1u);
    const std::string d = testing::describe_mime(received[0]);
    EXPECT_THAT(d, HasSubstr("subject: Fattura n\u00B0 12 - citt\u00E0 di Forl\u00EC\n"));
    EXPECT_THAT(d, HasSubstr("archivio@example.it"));  // in the envelope
    EXPECT_THAT(d, HasSubstr("bcc: None\n"));
    EXPECT_THAT(received[0], Not(HasSubstr("\nBcc:")));
    EXPECT_THAT(d, HasSubstr("attachment: 000123.pdf 16\n"));
    // The envelope's sender is the message's sender.
    EXPECT_THAT(received[0], HasSubstr("X-MailFrom: ufficio@velarion.example\n"));

    // The session lasts the run: a second message reuses it.
    r.lsNumRef = "AB0000001235";
    ASSERT_TRUE(m.dispatcher.sendmail(r));
    EXPECT_EQ(smtp.messages(2).size(), 2u);
}

TEST(SendMail, SaveForOutlookClientStoresDraftOnImapWithTheMailAccount) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.write_mapi("client=Microsoft Exchange\nstore=" + imap.url(false) + "\n");
    DeliveryRequest r = request_with_attachments(m);
    r.lsSend = "save";
    r.login_email = imap.user();
    r.pwd_email = imap.password();
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes)
                                    << ::testing::PrintToString(m.list.lines());
    const auto files = imap.message_files("Drafts");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], ::testing::MatchesRegex(".*:2,[A-Za-z]*D[A-Za-z]*"));
    const std::string d = testing::describe_mime(imap.messages("Drafts")[0]);
    EXPECT_THAT(d, HasSubstr("subject: Fattura n\u00B0 12 - citt\u00E0 di Forl\u00EC\n"));
    EXPECT_THAT(d, HasSubstr("attachment: condizioni.doc 19\n"));

    // A wrong password is a logon failure: the agent is switched off.
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    r.pwd_email = "sbagliata";
    m.list.clear();
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    EXPECT_TRUE(switched_off);
    EXPECT_EQ(m.t.view.boxes, std::vector<std::string>{"Accesso Fallito velarion"});
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_THAT(m.list.lines()[0], HasSubstr(" Accesso Fallito Velarion Disabilitato velarion "));
    EXPECT_EQ(imap.message_files("Drafts").size(), 1u);
}

// Successful sign-ons in the IMAP server's log.
int logins(const ImapServer& imap) {
    const std::string log = imap.log();
    int n = 0;
    for (std::size_t p = 0; (p = log.find("Login: user=<", p)) != std::string::npos; ++p) ++n;
    return n;
}

TEST(SendMail, ComposeFormKeepsItsSessionForTheNextDraftsAndSignsOnAgainAfterAFailure) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.write_mapi("client=Microsoft Exchange\nstore=" + imap.url(false) + "\n");
    DeliveryRequest r = request_with_attachments(m);
    r.lsSend = "save";
    r.login_email = imap.user();
    r.pwd_email = imap.password();
    // The first draft signs on (the store and its drafts folder each log in).
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    const int per_sign_on = logins(imap);
    ASSERT_GT(per_sign_on, 0) << imap.log();
    for (const char* ref : {"AB0000001235", "AB0000001236"}) {
        r.lsNumRef = ref;
        ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    }
    EXPECT_EQ(imap.message_files("Drafts").size(), 3u);
    EXPECT_EQ(logins(imap), per_sign_on) << imap.log();

    // A refused sign-on drops the session; the next message signs on again.
    m.on_switch_off = [] {};
    r.pwd_email = "sbagliata";
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    r.pwd_email = imap.password();
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_EQ(imap.message_files("Drafts").size(), 4u);
    EXPECT_EQ(logins(imap), 2 * per_sign_on) << imap.log();

    // A changed mail profile is signed on to as well.
    m.write_mapi("client=Microsoft Exchange\nstore=" + imap.url(false) + "\ndrafts=Bozze\n");
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_EQ(imap.message_files("Bozze").size(), 1u);
    EXPECT_EQ(logins(imap), 3 * per_sign_on) << imap.log();
}

TEST(SendMail, LogonFailureNamesTheAccountRefused) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.write_mapi("store=imap://velarion:sbagliata@127.0.0.1:" + std::to_string(imap.port()) + "\n");
    m.on_switch_off = [] {};
    // A message the user finishes is a draft where there is no desktop: the
    // session signs on to the store for it.
    m.cfg.sw.internal_client = true;
    m.cfg.derive();
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    r.login_email = "altro@example.it";  // not used: the session signs on with the store's own account
    const DeliveryOutcome refused = m.dispatcher.sendmail(r);
    EXPECT_EQ(refused.result, Delivered::logon_refused);
    EXPECT_EQ(refused.target, Target::store);
    EXPECT_EQ(m.t.view.boxes, std::vector<std::string>{"Accesso Fallito velarion"});
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_THAT(m.list.lines()[0], HasSubstr(" Accesso Fallito Velarion Disabilitato velarion "));
    EXPECT_THAT(m.list.lines()[0], Not(HasSubstr("sbagliata")));
}

// The store and the transport are independent: with the store out of
// reach, a message that only goes out is sent, and one that needs the store
// waits for it, its side named; no box waits for a click.
TEST(SendMail, WithTheStoreDownSendsStillGoAndDraftsWaitForIt) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    MailContext m;
    m.write_mapi("client=Thunderbird\nstore=imap://velarion:segreta@127.0.0.1:" +
                 std::to_string(testing::pick_free_port()) + "\ntransport=" + smtp.url() + "\n");
    m.cfg.sw.internal_client = true;  // a message to be saved is finished by the user: a draft here
    m.cfg.derive();
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    DeliveryRequest r = testing::sample_request();

    r.lsSend = "SAVE";
    const DeliveryOutcome held = m.dispatcher.sendmail(r);
    EXPECT_EQ(held.result, Delivered::server_down) << held.reason;
    EXPECT_EQ(held.target, Target::store);

    r.lsSend = "SEND";
    for (const char* ref : {"AB0000001235", "AB0000001236"}) {
        r.lsNumRef = ref;
        const DeliveryOutcome sent = m.dispatcher.sendmail(r);
        EXPECT_TRUE(sent.delivered()) << sent.reason << ::testing::PrintToString(m.list.lines());
        EXPECT_EQ(sent.target, Target::transport);
    }
    EXPECT_EQ(smtp.messages(2).size(), 2u);

    // The store is still needed, and still missed, by the next draft.
    r.lsSend = "SAVE";
    EXPECT_EQ(m.dispatcher.sendmail(r).result, Delivered::server_down);
    EXPECT_TRUE(m.t.view.boxes.empty()) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_FALSE(switched_off);
}

TEST(SendMail, CredentialsForAnotherMachineOnlyOverTls) {
    ImapServer imap;  // answers STARTTLS with BAD
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.write_mapi("client=Outlook\nstore=" + imap.url(false) + "\n[TLS]\nindirizzi_locali=::1\n");
    m.on_switch_off = [] {};
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    r.login_email = imap.user();
    r.pwd_email = imap.password();
    // The password was never refused: no logon failure, the store counts as
    // unusable until it offers TLS, and the message stays queued.
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    const DeliveryOutcome refused = m.dispatcher.sendmail(r);
    EXPECT_EQ(refused.result, Delivered::server_down);
    EXPECT_THAT(refused.reason, HasSubstr("TLS"));
    EXPECT_FALSE(switched_off);
    EXPECT_TRUE(m.list.lines().empty()) << ::testing::PrintToString(m.list.lines());
    // Tried again by the agent itself: no box waits for a click.
    EXPECT_TRUE(m.t.view.boxes.empty()) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_THAT(imap.log(), Not(HasSubstr("Login: user=<")));

    // The explicit opt-out lets them go in plain text.
    m.write_mapi("client=Outlook\nstore=" + imap.url(false) + "\n[TLS]\nindirizzi_locali=::1\nin_chiaro=Y\n");
    EXPECT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.list.lines());
    EXPECT_EQ(imap.message_files("Drafts").size(), 1u);
}

TEST(SendMail, AccountBlankedForTheTransportOnlyWithAcc) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.write_mapi("client=Outlook\nstore=" + imap.url(true) + "\n");
    m.cfg.sw.own_credentials = true;
    m.cfg.op.login_email = "altro@example.it";
    m.cfg.op.pwd_email = "password-salvata";
    m.cfg.derive();
    DeliveryRequest r = request_with_attachments(m);
    r.lsSend = "SAVE";
    // The account is blanked once, where the settings are derived; the request
    // carries what message processing puts in it.
    EXPECT_EQ(m.cfg.account_login, "");
    EXPECT_EQ(m.cfg.account_password, "");
    r.login_email = m.cfg.account_login;
    r.pwd_email = m.cfg.account_password;
    // The store's own credentials serve; the operator's settings stay as they are.
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_EQ(imap.message_files("Drafts").size(), 1u);
    EXPECT_EQ(m.cfg.op.login_email, "altro@example.it");
    EXPECT_EQ(m.cfg.op.pwd_email, "password-salvata");
}

TEST(SendMail, UnknownRecipientDiscardsTheMessage) {
    SmtpServer smtp("sconosciuto");
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    MailContext m;
    m.write_mapi("transport=" + smtp.url() + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsTo = "mario.rossi@example.it;sconosciuto@example.it";
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_EQ(m.list.lines()[0],
              "07/12/2026 10:30:00 Messaggio scartato 0000001234XYZ - Sconosciuto " + r.lsTo + " - 10:30:00");
    EXPECT_TRUE(m.t.view.boxes.empty());
    EXPECT_TRUE(smtp.messages(0, 0).empty());

    // A text that is no address at all cannot be resolved either.
    m.list.clear();
    r.lsTo = "Mario Rossi";
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_THAT(m.list.lines()[0], HasSubstr(" Messaggio scartato 0000001234XYZ - Sconosciuto Mario Rossi"));
}

// Only "local@domain" and "Name <local@domain>" are sent to: a list the
// mail library would cut to its first address, or send to the local host,
// is an unknown recipient and nothing leaves.
TEST(SendMail, RecipientThatIsNoSingleAddressIsNotSent) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    MailContext m;
    m.write_mapi("client=Thunderbird\ntransport=" + smtp.url() + "\n");
    DeliveryRequest r = testing::sample_request();
    for (const char* to : {"mario.rossi@example.it anna.bianchi@example.it", "mario rossi@example.it", "CLI0042"}) {
        m.list.clear();
        r.lsTo = to;
        EXPECT_FALSE(m.dispatcher.sendmail(r)) << to;
        ASSERT_EQ(m.list.size(), 1u);
        EXPECT_THAT(m.list.lines()[0], HasSubstr(" Messaggio scartato 0000001234XYZ - Sconosciuto " + r.lsTo));
    }
    EXPECT_TRUE(smtp.messages(0, 0).empty());

    r.lsTo = "\"Rossi, Mario\" <mario.rossi@example.it>;anna.bianchi@example.it";
    ASSERT_TRUE(m.dispatcher.sendmail(r));
    const auto received = smtp.messages(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_THAT(testing::describe_mime(received[0]),
                HasSubstr("to: \"Rossi, Mario\" <mario.rossi@example.it>, anna.bianchi@example.it\n"));
}

// A draft is finished by the user, so it keeps its recipients as written: a
// customer code or a malformed address stays as the name of an empty group,
// real addresses stay addresses, and the message is saved.
TEST(SendMail, DraftKeepsRecipientsAsWritten) {
    MailContext m;
    m.write_mapi("client=Microsoft Outlook\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    r.lsTo = "CLI0042;mario.rossi@example.it";
    r.lscc = "mario rossi@example.it;Ufficio Forl\xEC";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.list.lines());
    EXPECT_EQ(m.list.lines(), std::vector<std::string>{"07/12/2026 10:30:00 Salvato 0000001234 - " + r.lsTo});
    const auto drafts = maildir_drafts(store_root(m));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_THAT(drafts[0].raw, HasSubstr("To: CLI0042:;, mario.rossi@example.it\r\n"));
    const std::string d = testing::describe_mime(drafts[0].raw);
    EXPECT_THAT(d, HasSubstr("to: CLI0042:;, mario.rossi@example.it\n"));
    EXPECT_THAT(d, HasSubstr("cc: \"mario rossi@example.it\":;, Ufficio Forl\u00EC:;\n"));
}

TEST(SendMail, DraftOnImapKeepsACustomerCode) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.write_mapi("client=Microsoft Exchange\nstore=" + imap.url(true) + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    r.lsTo = "CLI0042";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes)
                                    << ::testing::PrintToString(m.list.lines());
    const auto stored = imap.messages("Drafts");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_THAT(testing::describe_mime(stored[0]), HasSubstr("to: CLI0042:;\n"));
}

// With no "client" key the mail client is the desktop's default, as in the
// window's label: an Outlook there takes messages to be saved to the drafts.
TEST(SendMail, DesktopDefaultClientDecidesOutlook) {
    testing::TempDir bin;
    testing::write_file(bin / "xdg-settings", "#!/bin/sh\necho outlook-pwa.desktop\n");
    std::filesystem::permissions(bin / "xdg-settings", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
    MailContext m;
    m.write_mapi("transport=smtp://127.0.0.1:1\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "save";
    const bool ok = m.dispatcher.sendmail(r).delivered();
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(ok) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_EQ(m.list.lines(), std::vector<std::string>{"07/12/2026 10:30:00 Salvato 0000001234 - " + r.lsTo});
    EXPECT_EQ(maildir_drafts(store_root(m)).size(), 1u);
}

// The sendmail program named in the transport's URL (a stand-in that keeps
// its arguments and input) gets the message's sender as the envelope's
// sender, "-f ufficio@velarion.example", not the empty one ("@").
TEST(SendMail, SendmailGetsTheSenderAsTheEnvelopeSender) {
    MailContext m;
    const std::string program = m.dir / "sendmail";
    testing::write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.in\"\n");
    fs::permissions(program, fs::perms::owner_all);
    m.write_mapi("client=Thunderbird\ntransport=sendmail://localhost" + program + "\n");
    DeliveryRequest r = testing::sample_request();
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_EQ(testing::read_file(program + ".args"),
              "-i\n-f\nufficio@velarion.example\n--\nmario.rossi@example.it\nanna.bianchi@example.it\n"
              "contabilita@example.it\narchivio@example.it\n");
    EXPECT_THAT(testing::read_file(program + ".in"), HasSubstr("From: ufficio@velarion.example"));

    // Its temporary failure (75) is tried again later.
    testing::write_file(program, "#!/bin/sh\ncat > /dev/null\nexit 75\n");
    EXPECT_EQ(m.dispatcher.sendmail(r).result, Delivered::later);
}

TEST(SendMail, FailuresKeepTheMessage) {
    MailContext m;
    m.write_mapi("transport=smtp://127.0.0.1:1\n");
    DeliveryRequest r = testing::sample_request();

    // A PDF that was not made: one line, nothing sent, no message box.
    testing::attach(m, r, "000999.txt");
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_EQ(m.list.lines()[0], "07/12/2026 10:30:00 Non esiste l'allegato pdf  Non mando l'email");
    EXPECT_TRUE(m.t.view.boxes.empty());

    // No server: tried again by the agent itself, so no box waits for a click.
    r.attachments.clear();
    EXPECT_EQ(m.dispatcher.sendmail(r).result, Delivered::server_down);
    EXPECT_TRUE(m.t.view.boxes.empty()) << ::testing::PrintToString(m.t.view.boxes);

    // Sixteen recipients: the To step.
    std::string many;
    for (int i = 0; i < 16; ++i) many += "u" + std::to_string(i) + "@example.it;";
    r.lsTo = many;
    // Sixteen recipients cannot go as they are: the "SendMail" box with the To step.
    EXPECT_EQ(m.dispatcher.sendmail(r).result, Delivered::failed);
    ASSERT_EQ(m.t.view.boxes.size(), 1u);
    EXPECT_THAT(m.t.view.boxes[0], ::testing::StartsWith("SendMail Step: 25 9 "));
}

TEST(SendMail, InteractiveSaveWithoutDesktopStoresDraft) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    MailContext m;
    m.write_mapi("client=Thunderbird\n");
    m.cfg.sw.internal_client = true;
    m.cfg.derive();
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "Save";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << ::testing::PrintToString(m.t.view.boxes);
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_EQ(m.list.lines()[0],
              "07/12/2026 10:30:00 Interfaccia messaggio  0000001234 - " + r.lsTo + " - 10:30:00");
    EXPECT_EQ(m.t.view.tray_tips, (std::vector<std::string>{"In attesa operazione utente 0000001234 - ",
                                                                "Terminata gestione utente 0000001234 - "}));
    EXPECT_EQ(maildir_drafts(store_root(m)).size(), 1u);
    // The session and its drafts folder serve the next message too.
    r.lsNumRef = "AB0000001235";
    ASSERT_TRUE(m.dispatcher.sendmail(r));
    EXPECT_EQ(maildir_drafts(store_root(m)).size(), 2u);
}

TEST(WriteMail, MissingPdfIsAttachmentNotFound) {
    MailContext m;
    m.write_mapi("client=Microsoft Outlook\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    testing::attach(m, r, "000999.txt");
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    ASSERT_EQ(m.list.size(), 1u);
    EXPECT_EQ(m.list.lines()[0],
              "07/12/2026 10:30:00 Messaggio scartato 0000001234XYZ - IMPOSSIBILE TROVARE L'ALLEGATO -STAMPA VUOTA ");
    EXPECT_TRUE(maildir_drafts(store_root(m)).empty());
}

TEST(WriteMail, NoReceiptForTheFixedRecipient) {
    MailContext m;
    m.write_mapi("client=Microsoft Outlook\nsenza_ricevuta=Protocollo@Example.it\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    r.lsTo = "  protocollo@example.IT ";
    r.lvBody.clear();
    ASSERT_TRUE(m.dispatcher.sendmail(r));
    const auto drafts = maildir_drafts(store_root(m));
    ASSERT_EQ(drafts.size(), 1u);
    const std::string d = testing::describe_mime(drafts[0].raw);
    EXPECT_THAT(d, HasSubstr("dnt: None\n"));
    EXPECT_THAT(d, HasSubstr("body: '\\n'"));  // no attachment: only the line break
}

// A desktop whose mailto: handler is `entry` with those categories (xdg-mime
// in `bin` answers for it, its entry in bin/applications).
void desktop_mail_client(const testing::TempDir& bin, const std::string& entry, const std::string& categories) {
    testing::write_file(bin / "xdg-mime", "#!/bin/sh\necho " + entry + "\n");
    std::filesystem::permissions(bin / "xdg-mime", std::filesystem::perms::owner_all);
    testing::write_file(bin / ("applications/" + entry), "[Desktop Entry]\nType=Application\nCategories=" + categories + "\n");
    setenv("XDG_DATA_DIRS", bin.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (bin / "none").c_str(), 1);
}

// The desktop's compose window: xdg-email gets subject, body, copies and
// attachments; nothing is stored, and a store that cannot be reached holds
// nothing back.
TEST(SendMail, InteractiveSaveOnDesktopOpensComposeWindow) {
    testing::TempDir bin;
    const std::string args = bin / "args.txt";
    testing::write_file(bin / "xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + args + "\n");
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
    desktop_mail_client(bin, "thunderbird.desktop", "Network;Email;");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
    setenv("DISPLAY", ":99", 1);

    testing::MailContext m;
    m.write_mapi("client=Thunderbird\nstore=imap://127.0.0.1:" + std::to_string(testing::pick_free_port()) + "\n");
    m.work_file("000123.pdf", "%PDF");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "save";
    testing::attach(m, r, "000123.txt");
    const bool ok = m.dispatcher.sendmail(r).delivered();
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("DISPLAY");

    ASSERT_TRUE(ok) << ::testing::PrintToString(m.t.view.boxes);
    const std::string got = testing::read_file(args);
    EXPECT_THAT(got, ::testing::HasSubstr("--subject\nFattura n\u00B0 12 - citt\u00E0 di Forl\u00EC\n"));
    EXPECT_THAT(got, ::testing::HasSubstr("--cc\ncontabilita@example.it\n"));
    EXPECT_THAT(got, ::testing::HasSubstr("--bcc\narchivio@example.it\n"));
    EXPECT_THAT(got, ::testing::HasSubstr("--attach\n" + m.work + "000123.pdf\n"));
    EXPECT_THAT(got, ::testing::EndsWith("mario.rossi@example.it\nanna.bianchi@example.it\n"));
    EXPECT_FALSE(std::filesystem::exists(m.dir / "Documenti/Velarion/posta/Drafts"));
}

// A desktop whose mailto: links open a browser: xdg-email would "succeed"
// and keep nothing, so the message is saved in the store as a draft.
TEST(SendMail, InteractiveSaveWithoutAMailClientIsStoredAsADraft) {
    testing::TempDir bin;
    const std::string args = bin / "args.txt";
    testing::write_file(bin / "xdg-email", "#!/bin/sh\ntouch " + args + "\n");
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
    desktop_mail_client(bin, "w3m.desktop", "Network;WebBrowser;");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
    setenv("DISPLAY", ":99", 1);

    testing::MailContext m;
    m.write_mapi("client=Posta\nstore=maildir://localhost" + m.dir / "posta" + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "save";
    const bool ok = m.dispatcher.sendmail(r).delivered();
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_DATA_HOME");

    ASSERT_TRUE(ok) << ::testing::PrintToString(m.t.view.boxes);
    EXPECT_FALSE(std::filesystem::exists(args));  // no hand-off to the browser
    int drafts = 0;
    for (const char* sub : {"posta/Drafts/new", "posta/Drafts/cur"})
        if (std::filesystem::is_directory(m.dir / sub))
            for (const auto& e : std::filesystem::directory_iterator(m.dir / sub)) drafts += e.is_regular_file();
    EXPECT_EQ(drafts, 1);
}

}  // namespace
}  // namespace velarion
