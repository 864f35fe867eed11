// The spool scan with the real mail layer: the store and the transport on
// real servers, each held on its own, and the messages of one scan sharing
// one SMTP connection that the scan's end closes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "spool/spool_fixture.h"
#include "support/mail_servers.h"

namespace fs = std::filesystem;

namespace velarion::testing {
namespace {

class MailSides : public SpoolFixture {
protected:
    MailSides() {
        scanner.set_deliver(nullptr);  // the dispatcher and its mail layer
        cfg.op.EMailAddr = "ufficio@velarion.example";
        cfg.host.documents_dir = root / "Documenti";
        cfg.derive();
    }
    // velarion.ini with a section "MAPI": Outlook as the mail client, so a
    // message to be saved is a draft in the store and any other is sent.
    void mail(const std::string& store, const std::string& transport) {
        write_file(root / "velarion.ini", "[AB]\nPath=x\n[GLOBAL]\nTiming=2000\n[MAPI]\nclient=Microsoft Outlook\nstore=" +
                                               store + "\ntransport=" + transport + "\n");
        load_ini_keys(cfg);
    }
};

TEST_F(MailSides, WithTheStoreDownSendsGoAndDraftsWaitInTheSpool) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    mail("imap://velarion:segreta@127.0.0.1:" + std::to_string(pick_free_port()), smtp.url());
    write_message("AB.1", header("D1", "mario.rossi@example.it", {}, "SAVE"), "bozza");
    write_message("AB.2", header("S1", "mario.rossi@example.it"), "primo");
    write_message("AB.3", header("S2", "anna.bianchi@example.it"), "secondo");
    scan();
    EXPECT_EQ(smtp.messages(2).size(), 2u) << dump();
    EXPECT_TRUE(scanner.run_state().store_hold.active()) << dump();
    EXPECT_FALSE(scanner.run_state().transport_hold.active()) << dump();
    EXPECT_TRUE(fs::exists(spool + "AB.1.T")) << dump();  // the draft waits, untouched
    EXPECT_FALSE(fs::exists(spool + "AB.2.T"));
    EXPECT_FALSE(fs::exists(spool + "AB.3.T"));
    EXPECT_TRUE(view.boxes.empty()) << ::testing::PrintToString(view.boxes);

    // A send written while the store is held goes at the next scan.
    write_message("AB.4", header("S3", "mario.rossi@example.it"), "terzo");
    scan();
    EXPECT_EQ(smtp.messages(3).size(), 3u) << dump();
    EXPECT_TRUE(fs::exists(spool + "AB.1.T"));
}

TEST_F(MailSides, TheMessagesOfAScanShareOneConnectionClosedAtItsEnd) {
    SmtpServer smtp;
    if (!smtp.skip_reason().empty()) GTEST_SKIP() << smtp.skip_reason();
    mail("maildir://localhost" + (root / "posta"), smtp.url());
    for (int i = 1; i <= 6; ++i)
        write_message("AB." + std::to_string(i), header("S" + std::to_string(i), "mario.rossi@example.it"), "testo");
    const int before = smtp.connections();
    scan();
    EXPECT_EQ(smtp.messages(6).size(), 6u) << dump();
    EXPECT_EQ(smtp.connections() - before, 1);
    const std::string got = smtp.received("QUIT\r\n", 1);
    EXPECT_EQ(count_of(got, "RSET\r\n"), 5);
    EXPECT_EQ(count_of(got, "QUIT\r\n"), 1);  // closed with the scan, not kept for the next one
}

}  // namespace
}  // namespace velarion::testing
