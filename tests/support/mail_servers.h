// Real mail servers for the tests: aiosmtpd (SMTP) and dovecot (IMAP), each
// started on a free loopback port in a private temporary folder and stopped
// when the fixture ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace velarion::testing {

// A free loopback port, for a server started later.
int pick_free_port();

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

// What the SMTP server offers and refuses.
struct SmtpOptions {
    std::string reject_prefix = "";        // recipients that begin with it are refused with 550
    std::string user = "", password = "";  // AUTH offered (without TLS too when no certificate); only this login passes
    std::string cert = "", key = "";       // STARTTLS offered with this certificate (PEM files)
    bool refuse_starttls = false;          // STARTTLS answered with 503
    bool drop_in_data = false;             // the connection closed in the middle of the message
    bool drop_after_data = false;          // the message stored, then the connection closed without an answer
    int data_reply_delay = 0;              // seconds between storing the message and answering its end
    std::string oauth_issued = "";         // AUTH XOAUTH2 and OAUTHBEARER offered: the tokens a TokenServer issued (its issued_file())
    std::string mechanisms = "";           // the AUTH mechanisms offered, blank-separated (empty: all it has)
    int end_after = 0;                     // a connection is ended at the RSET after this many messages
    bool end_silently = false;             // ... closed without the 421 answer
    bool pipelining = false;               // PIPELINING offered (commands sent together answered in order)
};

// How many times `what` occurs in `text`.
int count_of(const std::string& text, const std::string& what);

// aiosmtpd with the Mailbox handler: every message received lands in a
// maildir, with the envelope in the added headers X-MailFrom and X-RcptTo.
class SmtpServer : public ServerProcess {
public:
    // With reject_prefix, recipients that begin with it are refused with 550.
    explicit SmtpServer(const std::string& reject_prefix = "");
    explicit SmtpServer(const SmtpOptions& options);
    ~SmtpServer();

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
    // The messages received, oldest first (waits up to timeout_ms for count of them).
    std::vector<std::string> messages(std::size_t count = 0, int timeout_ms = 5000) const;
    // Every byte the server read from its clients (after TLS, when there was TLS).
    std::string received() const;
    // The same, once it holds `count` of `what` (or after two seconds).
    std::string received(const std::string& what, int count) const;
    // The logins tried with AUTH, one "user password" line each.
    std::string logins() const;
    // The connections clients opened so far.
    int connections() const;
    // With pipelining, each read of the server on a line of its own (line
    // endings read as blanks).
    std::string reads() const;

private:
    TempDir dir_;
};

// What the token endpoint does.
struct TokenOptions {
    std::string user = "mario@example.test";  // the account every token is issued for
    std::string client_id = "velarion-client";
    std::string client_secret = "cs-0123456789abcdef";
    double lifetime = 3600;  // seconds a token is really valid
    int claimed = 3600;      // expires_in told to the client
    bool rotate = false;     // a new refresh token with every refresh
    std::string cert = "", key = "";  // HTTPS with this certificate (PEM files)
};

// An OAuth 2.0 token endpoint on loopback (tests/support/token_server.py):
// POST /token and /introspect. The valid refresh token is the one last set.
class TokenServer : public ServerProcess {
public:
    explicit TokenServer(const TokenOptions& options = {});
    ~TokenServer();

    std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/token"; }
    std::string introspection_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/introspect"; }
    std::string issued_file() const { return dir_ / "issued"; }
    // The refresh token it accepts from now on (none: every refresh is invalid_grant).
    void set_refresh_token(const std::string& token) const;
    std::string refresh_token() const;
    // Token answers carry `bytes` more from now on (0: none).
    void set_padding(std::size_t bytes) const;
    // Revokes every access token issued so far.
    void revoke_access_tokens() const;
    // The grant types asked for, one line each.
    std::string requests() const;
    // Stops the endpoint (it cannot be reached), and starts it again on the same port.
    void down() { stop(); }
    void up();

private:
    TempDir dir_;
    std::vector<std::string> argv_;
    std::string scheme_ = "http";
};

// A certificate authority made for one test with openssl, and a server
// certificate it signed for 127.0.0.1 and localhost.
class TestCa {
public:
    TestCa();
    const std::string& skip_reason() const { return skip_reason_; }
    std::string ca_file() const { return dir_ / "ca.pem"; }
    std::string cert_file() const { return dir_ / "server.pem"; }
    std::string key_file() const { return dir_ / "server.key"; }

private:
    TempDir dir_;
    std::string skip_reason_;
};

// dovecot with IMAP on loopback, plaintext login with a passwd-file and the
// user's mail kept as a maildir in the temporary folder.
// With a certificate and key, STARTTLS is offered; without, STARTTLS is
// answered with BAD and LOGIN is accepted in plain text.
class ImapServer : public ServerProcess {
public:
    // extra_conf: more lines of dovecot.conf (a quota, say).
    ImapServer(std::string user = "velarion", std::string password = "segreta", std::string cert = "",
               std::string key = "", const std::string& extra_conf = "");
    ~ImapServer();

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // imap://user:password@127.0.0.1:port (with_credentials) or without them.
    std::string url(bool with_credentials = true) const;
    // File names (with their maildir flags) of the messages in a folder.
    std::vector<std::string> message_files(const std::string& folder) const;
    // Contents of the messages in a folder.
    std::vector<std::string> messages(const std::string& folder) const;
    // The server's log (logins, disconnections with their reasons).
    std::string log() const;
    // Puts a message into a folder as a delivery would (its maildir's new/).
    void deliver(const std::string& folder, const std::string& name, const std::string& raw) const;

private:
    std::string folder_dir(const std::string& folder) const;

    TempDir dir_;
    std::string user_, password_;
};

// What a mail reader sees: "subject: ...", "from: ...", "to: ...", "cc: ...",
// "bcc: ...", "reply-to: ...", "dnt: ..." (read receipt), "rcptto: ..." (the
// envelope), "body: <repr>", "attachment: <name> <size>" lines, UTF-8,
// decoded by Python's email package.
std::string describe_mime(const std::string& raw);

}  // namespace velarion::testing
