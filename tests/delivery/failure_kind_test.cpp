// What a failed delivery says about trying again, on real servers: a server
// that cannot be reached is no logon failure, a 4xx reply is temporary, a
// refused password is the account's, and unattended it switches nothing off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "delivery/sendmail.h"
#include "mail_test_support.h"
#include "support/fault_servers.h"
#include "support/mail_servers.h"

namespace velarion {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ImapServer;
using testing::MailContext;

std::string all_lines(const MailContext& m) {
    std::string out;
    for (const auto& l : m.list.lines()) out += l + "\n";
    return out;
}

TEST(FailureKind, AServerThatCannotBeReachedIsNoLogonFailure) {
    MailContext m;
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    const int closed = testing::pick_free_port();
    // The drafts store (the compose form of an Outlook client) ...
    m.write_mapi("client=Microsoft Outlook\nstore=imap://velarion:segreta@127.0.0.1:" + std::to_string(closed) + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    DeliveryOutcome o = m.dispatcher.sendmail(r);
    EXPECT_EQ(o.result, Delivered::server_down) << o.reason;
    // The real cause, although the library calls every failed connection timed out.
    EXPECT_THAT(o.reason, HasSubstr("127.0.0.1:" + std::to_string(closed) + " non riuscita (Connection refused)"));
    // ... and the transport.
    m.write_mapi("client=Thunderbird\ntransport=smtp://127.0.0.1:" + std::to_string(closed) + "\n");
    r.lsSend = "SEND";
    o = m.dispatcher.sendmail(r);
    EXPECT_EQ(o.result, Delivered::server_down) << o.reason;
    EXPECT_THAT(o.reason, HasSubstr("(Connection refused)"));
    EXPECT_THAT(o.reason, Not(HasSubstr("timed out")));
    EXPECT_FALSE(switched_off);
    EXPECT_THAT(all_lines(m), Not(HasSubstr("Accesso Fallito")));
    for (const auto& box : m.view.boxes) EXPECT_THAT(box, Not(HasSubstr("Accesso Fallito")));
}

TEST(FailureKind, ATemporaryReplyIsTriedAgainAPermanentOneIsNot) {
    testing::TempFailSmtp smtp("tardi");
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    MailContext m;
    m.write_mapi("client=Thunderbird\ntransport=" + smtp.url() + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsTo = "tardi@example.it";
    DeliveryOutcome o = m.dispatcher.sendmail(r);
    EXPECT_EQ(o.result, Delivered::later) << o.reason;
    EXPECT_THAT(o.reason, HasSubstr("4.3.0 Riprovare"));
    EXPECT_TRUE(smtp.messages(0, 0).empty());
    r.lsTo = "subito@example.it";
    EXPECT_TRUE(m.dispatcher.sendmail(r).delivered());
    EXPECT_EQ(smtp.messages(1).size(), 1u);

    // 452 (no room now) is as temporary as any 4xx reply.
    testing::TempFailSmtp busy("", "", false, false, "pieno");
    if (!busy.skip_reason().empty()) GTEST_SKIP() << busy.skip_reason();
    MailContext b;
    b.write_mapi("client=Thunderbird\ntransport=" + busy.url() + "\n");
    r.lsTo = "pieno@example.it";
    o = b.dispatcher.sendmail(r);
    EXPECT_EQ(o.result, Delivered::later) << o.reason;
    EXPECT_THAT(o.reason, HasSubstr("4.3.1 Spazio insufficiente"));
    EXPECT_TRUE(busy.messages(0, 0).empty());

    testing::SmtpServer refusing("sconosciuto");
    if (!refusing.skip_reason().empty()) GTEST_SKIP() << refusing.skip_reason();
    MailContext n;
    n.write_mapi("client=Thunderbird\ntransport=" + refusing.url() + "\n");
    r.lsTo = "sconosciuto@example.it";
    EXPECT_EQ(n.dispatcher.sendmail(r).result, Delivered::failed);
}

// A server that stored the message and whose answer to its end never came
// (or came after the data wait): the message may have been delivered.
TEST(FailureKind, NoAnswerAfterTheWholeMessageMayHaveBeenDelivered) {
    testing::SmtpServer slow(testing::SmtpOptions{.data_reply_delay = 3});
    testing::SmtpServer dropping(testing::SmtpOptions{.drop_after_data = true});
    if (!slow.skip_reason().empty()) GTEST_SKIP() << slow.skip_reason();
    const DeliveryRequest r = testing::sample_request();
    // The default wait (ten minutes) outlasts the server's delay: sent once.
    {
        MailContext m;
        m.write_mapi("client=Thunderbird\ntransport=" + slow.url() + "\n");
        EXPECT_TRUE(m.dispatcher.sendmail(r).delivered());
        EXPECT_EQ(slow.messages(1).size(), 1u);
    }
    // A data wait shorter than the delay: stored, and said to be maybe delivered.
    {
        MailContext m;
        m.write_mapi("client=Thunderbird\ntransport=" + slow.url() + "\n[GLOBAL]\nsmtp_attesa_dati=1\n");
        const DeliveryOutcome o = m.dispatcher.sendmail(r);
        EXPECT_EQ(o.result, Delivered::maybe_delivered) << o.reason;
        EXPECT_THAT(o.reason, HasSubstr("entro 1 secondi dalla fine del messaggio (Timed out)"));
        EXPECT_THAT(o.reason, HasSubstr("il messaggio potrebbe essere stato consegnato"));
        EXPECT_EQ(slow.messages(2).size(), 2u);
    }
    {
        MailContext m;
        m.write_mapi("client=Thunderbird\ntransport=" + dropping.url() + "\n");
        const DeliveryOutcome o = m.dispatcher.sendmail(r);
        EXPECT_EQ(o.result, Delivered::maybe_delivered) << o.reason;
        EXPECT_THAT(o.reason, HasSubstr("connessione chiusa dopo la fine del messaggio"));
        EXPECT_EQ(dropping.messages(1).size(), 1u);
    }
}

TEST(FailureKind, ARefusedPasswordIsTheAccountsUnattendedNothingIsSwitchedOff) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    MailContext m;
    m.cfg.host.unattended = true;
    bool switched_off = false;
    m.on_switch_off = [&] { switched_off = true; };
    m.write_mapi("client=Microsoft Outlook\nstore=" + imap.url(false) + "\n");
    DeliveryRequest r = testing::sample_request();
    r.lsSend = "SAVE";
    r.login_email = imap.user();
    r.pwd_email = "sbagliata";
    const DeliveryOutcome o = m.dispatcher.sendmail(r);
    EXPECT_EQ(o.result, Delivered::logon_refused) << o.reason;
    EXPECT_THAT(o.reason, HasSubstr("velarion"));
    EXPECT_FALSE(switched_off);
    EXPECT_TRUE(m.view.boxes.empty()) << ::testing::PrintToString(m.view.boxes);
    EXPECT_TRUE(m.list.lines().empty()) << all_lines(m);
}

}  // namespace
}  // namespace velarion
