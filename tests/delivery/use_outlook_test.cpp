#include "delivery/use_outlook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail_test_support.h"

namespace velarion {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ImapServer;
using testing::MailContext;
using testing::SmtpServer;

const std::string kStamp = "07/12/2026 10:30:00";

void use_outlook(MailContext& m, const std::string& mapi_lines, const std::string& version = "2010") {
    m.write_mapi(mapi_lines);
    m.cfg.op.ParGenerali = "OUTLOOK " + version;
    m.cfg.derive();
}

std::string lines_of(const MailContext& m) { return ::testing::PrintToString(m.list.lines()); }

TEST(UseOUTLOOK, SaveIntoTheMaildirThenOutlookIsOpen) {
    MailContext m;
    use_outlook(m, "");
    DeliveryRequest r = testing::request_with_attachments(m);
    r.lsSend = "SAVE";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << lines_of(m);
    EXPECT_THAT(m.list.lines(), ElementsAre(kStamp + " Apro Outlook 2010",
                                            kStamp + " Salvato messaggio  0000001234 - " + r.lsTo + " - 10:30:00"));
    auto drafts = testing::maildir_drafts(testing::store_root(m));
    ASSERT_EQ(drafts.size(), 1u);
    const std::string d = testing::describe_mime(drafts[0].raw);
    EXPECT_THAT(d, HasSubstr("subject: Fattura n\u00B0 12 - citt\u00E0 di Forl\u00EC\n"));
    EXPECT_THAT(d, HasSubstr("to: mario.rossi@example.it, anna.bianchi@example.it\n"));
    EXPECT_THAT(d, HasSubstr("cc: contabilita@example.it\n"));
    EXPECT_THAT(d, HasSubstr("bcc: archivio@example.it\n"));  // a draft keeps its Bcc for the user
    EXPECT_THAT(d, HasSubstr("dnt: None\n"));
    EXPECT_THAT(d, HasSubstr("body: 'Gentile cliente,\\nin allegato la fattura. Cordiali saluti \u20AC 1.000\\n'"));
    EXPECT_THAT(d, HasSubstr("attachment: 000123.pdf 16\nattachment: condizioni.doc 19\n"));

    m.list.clear();
    ASSERT_TRUE(m.dispatcher.sendmail(r));
    EXPECT_EQ(m.list.lines().front(), kStamp + " Outlook gia' aperto ");
    EXPECT_EQ(testing::maildir_drafts(testing::store_root(m)).size(), 2u);
}

TEST(UseOUTLOOK, SaveIntoAnImapStore) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    use_outlook(m, "store=" + imap.url() + "\n", "2013");
    DeliveryRequest r = testing::request_with_attachments(m);
    r.lsSend = "SAVE";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << lines_of(m) << ::testing::PrintToString(m.view.boxes);
    const auto files = imap.message_files("Drafts");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], ::testing::MatchesRegex(".*:2,[A-Za-z]*D[A-Za-z]*"));
    EXPECT_THAT(testing::describe_mime(imap.messages("Drafts")[0]), HasSubstr("attachment: 000123.pdf 16\n"));
}

TEST(UseOUTLOOK, SendThroughSmtpWithTheFaxArchive) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    MailContext m;
    use_outlook(m, "transport=" + smtp.url() + "\n", "2003");
    DeliveryRequest r = testing::request_with_attachments(m);
    m.work_file("000123.zip", "PK archivio");
    r.fax = true;
    r.attachments.clear();
    testing::attach(m, r, "000123.txt");
    testing::attach(m, r, "condizioni.doc");
    r.lsSend = "SEND";
    ASSERT_TRUE(m.dispatcher.sendmail(r)) << lines_of(m);
    EXPECT_EQ(m.list.lines().back(), kStamp + " Inviato messaggio  0000001234 - " + r.lsTo + " - 10:30:00");
    const auto got = smtp.messages(1);
    ASSERT_EQ(got.size(), 1u);
    const std::string d = testing::describe_mime(got[0]);
    EXPECT_THAT(d, HasSubstr("attachment: 000123.zip 11\nattachment: condizioni.doc 19\n"));
    EXPECT_THAT(d, HasSubstr("bcc: None\n"));
    EXPECT_THAT(d, HasSubstr("rcptto: mario.rossi@example.it, anna.bianchi@example.it, contabilita@example.it, "
                             "archivio@example.it\n"));

    // An archive that pkzip did not make is an error that switches the
    // agent off.
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    testing::attach(m, r, "000124.txt");
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    EXPECT_THAT(m.list.lines().back(), ::testing::StartsWith(kStamp + " UseOUTLOOK_error 32011 "));
    EXPECT_TRUE(switched_off);
}

// Outlook started for a send needs no store: with the store out of reach
// the message goes; an item to be saved then waits for the store.
TEST(UseOUTLOOK, WithTheStoreDownSendsStillGo) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    MailContext m;
    use_outlook(m, "store=imap://velarion:segreta@127.0.0.1:" + std::to_string(testing::pick_free_port()) +
                       "\ntransport=" + smtp.url() + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SEND";
    const DeliveryOutcome sent = m.dispatcher.sendmail(r);
    ASSERT_TRUE(sent.delivered()) << lines_of(m);
    EXPECT_EQ(smtp.messages(1).size(), 1u);

    r.lsSend = "SAVE";
    const DeliveryOutcome held = m.dispatcher.sendmail(r);
    EXPECT_EQ(held.result, Delivered::server_down) << lines_of(m);
    EXPECT_EQ(held.target, Target::store);
    EXPECT_TRUE(m.view.boxes.empty());
}

TEST(UseOUTLOOK, OperationOtherThanSaveOrSendKeepsTheMessage) {
    MailContext m;
    use_outlook(m, "");
    DeliveryRequest r = testing::request_with_attachments(m);
    r.lsSend = "save";
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    EXPECT_EQ(m.list.lines().back(), kStamp +
                                         " Outlook: operazione sconosciuta \"save\", messaggio non salvato ne' "
                                         "inviato 0000001234 - " +
                                         r.lsTo);
    EXPECT_TRUE(testing::maildir_drafts(testing::store_root(m)).empty());

    // A print file whose PDF was not made: its line, nothing saved.
    r.lsSend = "SAVE";
    testing::attach(m, r, "000999.txt");
    EXPECT_FALSE(m.dispatcher.sendmail(r));
    EXPECT_EQ(m.list.lines().back(), kStamp + " Non esiste l'allegato pdf  Non mando l'email");
    EXPECT_TRUE(testing::maildir_drafts(testing::store_root(m)).empty());
}

TEST(UseOUTLOOK, OutlookThatCannotStartOrIsNotSupported) {
    // A store that cannot be opened: Outlook does not start.
    MailContext m;
    use_outlook(m, "store=imap://velarion:segreta@127.0.0.1:1\n");
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    // A store that cannot be reached is no logon failure: the message waits for it.
    EXPECT_EQ(m.dispatcher.sendmail(r).result, Delivered::server_down);
    ASSERT_EQ(m.list.size(), 2u) << lines_of(m);
    EXPECT_EQ(m.list.lines()[0], kStamp + " Apro Outlook 2010");
    EXPECT_THAT(m.list.lines()[1], ::testing::StartsWith(kStamp + " Outlook non funziona 32002 "));
    EXPECT_THAT(m.list.lines()[1], ::testing::Not(HasSubstr("segreta")));
    // Tried again by the agent itself: no box waits for a click.
    EXPECT_TRUE(m.view.boxes.empty());
    EXPECT_FALSE(switched_off);

    // A version with no Outlook class: no object, so the item cannot be made.
    MailContext u;
    use_outlook(u, "", "2016");
    u.on_switch_off = [&] { switched_off = true; };
    EXPECT_FALSE(u.dispatcher.sendmail(r));
    EXPECT_THAT(u.list.lines(), ElementsAre(kStamp + " Apro Outlook 2016",
                                            kStamp + " UseOUTLOOK_error 91 Object variable or With block variable "
                                                     "not set"));
    EXPECT_TRUE(switched_off);
    EXPECT_TRUE(u.view.boxes.empty());
}

}  // namespace
}  // namespace velarion
