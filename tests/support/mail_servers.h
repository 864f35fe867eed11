// Real mail servers for the tests: aiosmtpd (SMTP) and dovecot (IMAP), each
// started on a free loopback port in a private temporary folder and stopped
// when the fixture ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velarion::testing {

// A running server process; skip_reason() is set when its program is missing
// or it did not come up.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& skip_reason() const { return skip_reason_; }
    int port() const { return port_; }

protected:
    // Starts argv with extra environment entries, then waits for the port.
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log);
    void stop();

    std::string skip_reason_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// aiosmtpd with the Mailbox handler: every message received lands in a
// maildir, with the envelope in the added headers X-MailFrom and X-RcptTo.
class SmtpServer : public ServerProcess {
public:
    // With reject_prefix, recipients that begin with it are refused with 550.
    explicit SmtpServer(const std::string& reject_prefix = "");
    ~SmtpServer();

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    // The messages received, oldest first (waits up to timeout_ms for count of them).
    std::vector<std::string> messages(std::size_t count = 0, int timeout_ms = 5000) const;

private:
    TempDir dir_;
};

// dovecot with IMAP on loopback, plaintext login with a passwd-file and the
// user's mail kept as a maildir in the temporary folder.
class ImapServer : public ServerProcess {
public:
    ImapServer(std::string user = "velarion", std::string password = "segreta");
    ~ImapServer();

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // imap://user:password@127.0.0.1:port (with_credentials) or without them.
    std::string url(bool with_credentials = true) const;
    // File names (with their maildir flags) of the messages in a folder.
    std::vector<std::string> message_files(const std::string& folder) const;
    // Contents of the messages in a folder.
    std::vector<std::string> messages(const std::string& folder) const;

private:
    std::string folder_dir(const std::string& folder) const;

    TempDir dir_;
    std::string user_, password_;
};

}  // namespace velarion::testing
