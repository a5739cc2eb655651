// Real network peers for the tests: an HTTP or HTTPS server on 127.0.0.1
// in this process, and a certificate authority of our own made with the
// openssl tool (one per test run) with the certificates the TLS tests need.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "test_util.h"

namespace tamro::testing {

// The test certificates, made once per process:
//   ca.pem                    the test CA (what TAMRO_TEST_CA_FILE names)
//   server.pem / server.key   localhost and 127.0.0.1, signed by the test CA
//   stranger.pem / .key       localhost and 127.0.0.1, signed by another CA
//   wrongname.pem / .key      other.example only, signed by the test CA
//   expired.pem / .key        localhost and 127.0.0.1, signed by the test CA,
//                             valid only in January 2020
//   early.pem / .key          the same, valid only from 2090 (not yet valid)
//   clientonly.pem / .key     localhost and 127.0.0.1, signed by the test CA,
//                             made for clients only (extendedKeyUsage clientAuth)
//   weakkey.pem / .key        localhost and 127.0.0.1, signed by the test CA,
//                             with an RSA key of 1024 bits
struct TestCerts {
    TempDir dir;
    std::string ca() const { return dir / "ca.pem"; }
    std::string cert(const std::string& name) const { return dir / (name + ".pem"); }
    std::string key(const std::string& name) const { return dir / (name + ".key"); }

    static const TestCerts& get() {
        static const TestCerts* certs = [] {
            auto* c = new TestCerts;
            c->make();
            return c;
        }();
        return *certs;
    }

private:
    void make() {
        std::string d = dir.str();
        std::string script =
            "set -e; cd '" + d + "';"
            "k() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $1 2>/dev/null; };"
            "ca() { k $1.key; openssl req -x509 -new -key $1.key -days 30 -subj /CN=$1 -out $1.pem "
            "  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign; };"
            // leaf NAME CA CN SAN [USE]: a key made beforehand is kept.
            "leaf() { [ -f $1.key ] || k $1.key; openssl req -new -key $1.key -subj /CN=$3 -out $1.csr;"
            "  printf 'subjectAltName=%s\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=%s\\n' \"$4\" "
            "  \"${5:-serverAuth}\" > $1.ext;"
            "  openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -days 30 -extfile $1.ext "
            "  -out $1.pem 2>/dev/null; };"
            // A certificate with set dates: `openssl ca` is the tool's way
            // to give a start and an end date.
            "dated() { k $1.key; openssl req -new -key $1.key -subj /CN=localhost -out $1.csr;"
            "  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > $1.ext;"
            "  : > $1.index; echo 01 > $1.serial;"
            "  printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=%s.index\\nnew_certs_dir=.\\nserial=%s.serial\\n"
            "default_md=sha256\\npolicy=p\\n[p]\\ncommonName=supplied\\n' $1 $1 > $1.cnf;"
            "  openssl ca -batch -notext -config $1.cnf -cert ca.pem -keyfile ca.key -in $1.csr -out $1.pem"
            "  -startdate $2 -enddate $3 -extfile $1.ext 2>/dev/null; };"
            "ca ca; ca otherca;"
            "leaf server ca localhost DNS:localhost,IP:127.0.0.1;"
            "leaf stranger otherca localhost DNS:localhost,IP:127.0.0.1;"
            "leaf wrongname ca other.example DNS:other.example;"
            "dated expired 20200101000000Z 20200201000000Z;"
            "dated early 20900101000000Z 20900201000000Z;"
            "leaf clientonly ca localhost DNS:localhost,IP:127.0.0.1 clientAuth;"
            "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out weakkey.key 2>/dev/null;"
            "leaf weakkey ca localhost DNS:localhost,IP:127.0.0.1;";
        if (std::system(script.c_str()) != 0) std::abort();
    }
};

// An HTTP (Server) or HTTPS (SSLServer) server on 127.0.0.1 for the length
// of a test. Routes are added on `svr` before start().
template <class S>
struct BasicLoopback {
    std::unique_ptr<S> owned;
    S& svr;
    std::thread thread;
    int port = 0;
    std::atomic<bool> closing{false};

    BasicLoopback() requires std::is_same_v<S, httplib::Server> : owned(std::make_unique<S>()), svr(*owned) {}
    // An HTTPS server presenting the named test certificate. The server's
    // own TLS library takes any key (security level 0), so that a weak one
    // is refused by the client under test, not by the server.
    explicit BasicLoopback(const std::string& cert_name = "server") requires std::is_same_v<S, httplib::SSLServer>
        : owned(std::make_unique<S>([cert_name](SSL_CTX& ctx) {
              SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
              SSL_CTX_set_security_level(&ctx, 0);
              return SSL_CTX_use_certificate_chain_file(&ctx, TestCerts::get().cert(cert_name).c_str()) == 1 &&
                     SSL_CTX_use_PrivateKey_file(&ctx, TestCerts::get().key(cert_name).c_str(), SSL_FILETYPE_PEM) == 1;
          })),
          svr(*owned) {}

    void start() {
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BasicLoopback() {
        closing = true;
        svr.stop();
        if (thread.joinable()) thread.join();
    }
    std::string base() const {
        return std::string(std::is_same_v<S, httplib::SSLServer> ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(port);
    }
    std::string url(const std::string& path) const { return base() + path; }
};

using Loopback = BasicLoopback<httplib::Server>;
using TlsLoopback = BasicLoopback<httplib::SSLServer>;

// Sets an environment variable for the length of a scope.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had = false;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) {
            had = true;
            old = v;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) ::setenv(name.c_str(), old.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

}  // namespace tamro::testing
