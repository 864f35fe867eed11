// The mail layer's TLS rules against real servers: an IMAP store and an SMTP
// transport that refuse STARTTLS on an address treated as another machine
// never receive the credentials; one with a certificate of the extra CA does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/mail/mail.h"
#include "support/mail_servers.h"

namespace velarion {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ImapServer;
using testing::SmtpOptions;
using testing::SmtpServer;
using testing::TempDir;
using testing::TestCa;

mail::Profile profile(const std::string& store, const std::string& transport, const std::string& extra_ca = "") {
    mail::Profile p;
    p.store = store;
    p.transport = transport;
    p.from = "ufficio@velarion.example";
    p.tls.local_addresses = {"::1"};  // 127.0.0.1 counts as another machine
    p.tls.extra_ca = extra_ca;
    return p;
}

mail::Message letter() {
    mail::Message m;
    m.subject = "Prova";
    m.recipients = {{mail::RecipType::To, "mario.rossi@example.it"}};
    m.note_text = "Testo\r\n";
    return m;
}

// The error of a call that must fail.
struct Caught {
    int number = 0;
    std::string text, account;
    Retry retry = Retry::never;
};

template <class F>
Caught error_of(F&& call) {
    try {
        call();
    } catch (const NumberedError& e) {
        return {e.number(), e.what(), mail::refused_account(e, ""), e.retry()};
    }
    return {};
}

TEST(MailTls, ImapRefusingStarttlsNeverGetsTheLogin) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    TempDir dir;
    auto session = mail::open_session(profile(imap.url(), "sendmail://localhost"));
    const auto e = error_of([&] { session->sign_on("", ""); });
    // The server refused no password: not a logon failure, but a store that
    // every message would find unusable.
    EXPECT_EQ(e.number, mail::kFailure) << e.text;
    EXPECT_EQ(e.retry, Retry::server_down);
    EXPECT_THAT(e.text, HasSubstr("TLS"));
    EXPECT_THAT(e.text, Not(HasSubstr(imap.password())));
    EXPECT_FALSE(session->signed_on());
    EXPECT_THAT(imap.log(), Not(HasSubstr("Login: user=<")));

    // The same server on an address of this machine may have it in plain text.
    mail::Profile local = profile(imap.url(), "sendmail://localhost");
    local.tls.local_addresses.clear();
    auto here = mail::open_session(local);
    ASSERT_NO_THROW(here->sign_on("", ""));
    EXPECT_THAT(imap.log(), HasSubstr("Login: user=<" + imap.user() + ">"));
}

TEST(MailTls, ImapStarttlsWithTheExtraCaStoresTheDraft) {
    TestCa ca;
    if (!ca.skip_reason().empty()) GTEST_SKIP() << ca.skip_reason();
    ImapServer imap("velarion", "segreta", ca.cert_file(), ca.key_file());
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();

    auto untrusted = mail::open_session(profile(imap.url(), "sendmail://localhost"));
    const auto e = error_of([&] { untrusted->sign_on("", ""); });
    EXPECT_EQ(e.number, mail::kFailure);
    EXPECT_EQ(e.retry, Retry::server_down);
    EXPECT_THAT(e.text, HasSubstr("certificato"));
    EXPECT_THAT(imap.log(), Not(HasSubstr("Login: user=<")));

    auto session = mail::open_session(profile(imap.url(false), "sendmail://localhost", ca.ca_file()));
    ASSERT_NO_THROW(session->sign_on(imap.user(), imap.password()));
    session->save(letter());
    EXPECT_EQ(imap.messages("Drafts").size(), 1u);
    EXPECT_THAT(imap.log(), HasSubstr("TLS"));
}

TEST(MailTls, LoginFailureNamesTheAccountRefused) {
    ImapServer imap;
    if (!imap.skip_reason().empty()) GTEST_SKIP() << imap.skip_reason();
    mail::Profile p = profile("imap://velarion:sbagliata@127.0.0.1:" + std::to_string(imap.port()), "");
    p.tls.local_addresses.clear();
    auto session = mail::open_session(p);
    auto e = error_of([&] { session->sign_on("", ""); });
    EXPECT_EQ(e.number, mail::kLoginFailure);
    EXPECT_EQ(e.account, "velarion") << e.text;
    EXPECT_THAT(e.text, Not(HasSubstr("sbagliata")));

    // A fresh server: dovecot delays further logins after a failure.
    ImapServer other;
    if (!other.skip_reason().empty()) GTEST_SKIP() << other.skip_reason();
    p.store = other.url();
    session = mail::open_session(p);
    e = error_of([&] { session->sign_on("altro", "pa@ss"); });
    EXPECT_EQ(e.account, "altro") << e.text;
    EXPECT_THAT(e.text, Not(HasSubstr("pa@ss")));
}

TEST(MailTls, SmtpTransportRefusingStarttlsNeverGetsTheLogin) {
    SmtpServer smtp(SmtpOptions{.user = "ufficio", .password = "segreta", .refuse_starttls = true});
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    TempDir dir;
    auto session = mail::open_session(
        profile("maildir://localhost" + dir.path() + "posta", "smtp://ufficio:segreta@" + smtp.host_port()));
    ASSERT_NO_THROW(session->sign_on("", ""));
    const auto e = error_of([&] { session->send(letter(), false); });
    EXPECT_EQ(e.number, mail::kFailure) << e.text;
    EXPECT_THAT(e.text, HasSubstr("TLS"));
    EXPECT_THAT(e.text, Not(HasSubstr("segreta")));
    EXPECT_THAT(smtp.received(), Not(HasSubstr("AUTH")));
    EXPECT_EQ(smtp.logins(), "");
    EXPECT_TRUE(smtp.messages(0, 0).empty());
}

}  // namespace
}  // namespace velarion
