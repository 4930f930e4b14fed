// SPDX-License-Identifier: Apache-2.0
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include "guest/Guest.h"

// Proxies, trusted certificates, and a host that uses libcurl itself.
namespace tidewell::guest {
namespace {

TEST_F(GuestTest, RequestsUseTheProxyFromTheEnvironment) {
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(backend.port()) + " HTTP/1.1\r\n";
  struct Case {
    std::string variable, more;      // PORT stands for the proxy's
    std::string begin, contained{};  // of the request to the proxy; "" if it is not used
  };
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  listen(listener, 16);  // on a free port
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  for (const Case& each :
       {Case{"https_proxy=http://127.0.0.1:PORT", "", connect},
        Case{"HTTPS_PROXY=127.0.0.1:PORT", "", connect}, Case{"all_proxy=http://127.0.0.1:PORT", "", connect},
        Case{"http_proxy=http://127.0.0.1:PORT", "", ""},
        Case{"https_proxy=http://us%40er:p%3Aw@127.0.0.1:PORT", "", connect, "Basic dXNAZXI6cDp3\r\n"},
        Case{"all_proxy=socks5://user:secret@127.0.0.1:PORT", "", "\5", "\2"},  // with a password
        Case{"https_proxy=http://127.0.0.1:PORT", "no_proxy=other.example,.tidewell.example", ""},
        Case{"https_proxy=http://127.0.0.1:PORT", "no_proxy=*", ""},
        Case{"https_proxy=http://127.0.0.1:PORT", "NO_PROXY=idewell.example", connect}}) {
    SCOPED_TRACE(each.variable + " " + each.more);
    std::string variable = each.variable;
    variable.replace(variable.find("PORT"), 4, std::to_string(ntohs(address.sin_port)));
    Child one = host({"fetch"}, {variable, each.more});
    const bool isAsked = !each.begin.empty();
    EXPECT_TRUE(isAsked || one.line() == "arrived");
    pollfd asked{listener, POLLIN, 0};
    ASSERT_EQ(poll(&asked, 1, isAsked ? 100'000 : 0), isAsked);
    if (!isAsked) continue;
    const int client = accept(listener, nullptr, nullptr);
    char bytes[4096] = "";
    const auto got = read(client, bytes, sizeof bytes);
    const std::string request(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(request.starts_with(each.begin)) << request;
    EXPECT_NE(request.find(each.contained), request.npos) << request;
    close(client);
    EXPECT_NE(one.line(), "arrived");
  }
  close(listener);
}

TEST_F(GuestTest, HttpsProxiesHaveTheirOwnTrustedCertificates) {
  testing::StandInBackendOptions other;
  other.directory = folder + "/other";
  const testing::StandInBackend proxy(other);  // another authority; takes no CONNECT
  const std::string variable = "https_proxy=https://localhost:" + std::to_string(proxy.port());
  for (const auto& [more, error] :
       {std::pair("HOST_PROXY_CA=" + proxy.caFile(), ""), std::pair("SSL_CERT_FILE=" + proxy.caFile(), ""),
        std::pair("SSL_CERT_FILE=" + backend.caFile(), "CA file ")}) {
    const std::string result = host({"fetch"}, {variable, more}).end().out;
    const bool isTrusted = *error == '\0';
    EXPECT_EQ(result.substr(0, 6) != "-1202 ", isTrusted) << more << result;
    EXPECT_EQ(count(result, error + backend.caFile() + " for the proxy"), !isTrusted) << result;
  }
  EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(GuestTest, TrustedCertificatesAreFoundOnEveryDistribution) {
  const std::string root = folder + "/root";
  fs::create_directories(root);
  const auto with = [&](const std::string& variable) {
    return host({"fetch"}, {"HOST_CA=", "HOST_ROOT=" + root, variable}).end().out;
  };
  EXPECT_EQ(count(with(""), "no CA file was found"), 1);
  for (const std::string place : {"/etc/ssl/certs/ca-certificates.crt",  // Debian, Arch, Gentoo
                                  "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
                                  "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora since 43
                                  "/etc/ssl/ca-bundle.pem",                             // openSUSE
                                  "/var/lib/ca-certificates/ca-bundle.pem",             // SLE
                                  "/etc/ssl/cert.pem",                                  // Alpine, OpenBSD
                                  "/usr/local/etc/ssl/cert.pem",                        // FreeBSD
                                  "/usr/local/share/certs/ca-root-nss.crt",             // FreeBSD, DragonFly
                                  "/etc/openssl/certs/ca-certificates.crt"}) {          // NetBSD
    fs::remove_all(root);
    writeFile(root + place, bytesOf(backend.caFile()));
    EXPECT_EQ(with(""), "arrived\n") << place;
  }
  fs::remove_all(root);
  const std::string hashed = folder + "/hashed";
  writeFile(hashed + "/ca.pem", bytesOf(backend.caFile()));
  ASSERT_EQ(system(("openssl rehash '" + hashed + "' >/dev/null 2>&1").c_str()), 0);
  writeFile(folder + "/empty.pem", "");
  for (const auto& [variable, path, result] :
       {std::tuple("SSL_CERT_FILE=", backend.caFile(), "arrived"),
        std::tuple("SSL_CERT_DIR=", hashed, "arrived"),
        std::tuple("SSL_CERT_FILE=", folder + "/missing.pem", "CA file "),
        std::tuple("SSL_CERT_FILE=", folder + "/empty.pem", "CA file "),
        std::tuple("SSL_CERT_DIR=", hashed + "-missing", "CA folder ")}) {
    const std::string got = with(variable + path);
    EXPECT_EQ(count(got, result), 1) << path << got;
    EXPECT_EQ(count(got, path) > 0, got != "arrived\n") << got;
  }
}

TEST_F(GuestTest, AHostMayUseLibcurlAndOpenSslItself) {
  for (const std::string order : {"host-first", "sdk-first", "at-once"}) {
    const Outcome outcome = Child({GUEST_CURL, order}, environment({"XDG_DATA_HOME=" + data + order})).end();
    EXPECT_EQ(outcome.status, 0) << order << outcome.err;
  }
}

}  // namespace
}  // namespace tidewell::guest
