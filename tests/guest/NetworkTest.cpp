#include "guest/Guest.h"
#include "guest/Proxy.h"

// The network as the host's machine has it: proxies, trusted certificates, and a libcurl of the host's own.
namespace tidewell::guest {
namespace {

TEST_F(GuestTest, RequestsTakeTheProxyOfTheEnvironment) {
  testing::StandInBackendOptions other;
  other.directory = folder + "/other";
  const testing::StandInBackend anotherAuthority(other);  // makes the certificates of a proxy
  const Proxy::Options plain;
  const Proxy::Options withPassword{false, "us@er", "p:w", "", ""};
  const Proxy::Options socks{true, "", "", "", ""};
  const Proxy::Options socksWithPassword{true, "user", "secret", "", ""};
  const Proxy::Options tls{false, "", "", other.directory + "/server.pem", other.directory + "/server.key"};
  const std::string target = "127.0.0.1:" + std::to_string(backend.port());
  const std::string proxyCa = "GUEST_PROXY_CA=" + anotherAuthority.caFile();
  struct Case {
    const char* what;
    Proxy::Options proxy;
    std::string variable;  // PORT stands for the proxy's
    std::string more;
    std::string target;  // "" where the proxy sees nothing
    std::string result;  // the beginning
  };
  for (const Case& each :
       {Case{"CONNECT", plain, "https_proxy=http://127.0.0.1:PORT", "", target, "arrived"},
        Case{"without a scheme", plain, "HTTPS_PROXY=127.0.0.1:PORT", "", target, "arrived"},
        Case{"all", plain, "all_proxy=http://127.0.0.1:PORT", "", target, "arrived"},
        Case{"another scheme's", plain, "http_proxy=http://127.0.0.1:PORT", "", "", "arrived"},
        Case{"password", withPassword, "https_proxy=http://us%40er:p%3Aw@127.0.0.1:PORT", "", target,
             "arrived"},
        Case{"wrong password", withPassword, "https_proxy=http://us%40er:no@127.0.0.1:PORT", "", "refused",
             "-1004 "},
        Case{"SOCKS5", socks, "all_proxy=socks5://127.0.0.1:PORT", "", target, "arrived"},
        Case{"SOCKS5h, password", socksWithPassword, "https_proxy=socks5h://user:secret@127.0.0.1:PORT", "",
             target, "arrived"},
        Case{"SOCKS5, wrong password", socksWithPassword, "https_proxy=socks5://user:no@127.0.0.1:PORT", "",
             "refused", "-1004 "},
        Case{"TLS to the proxy", tls, "https_proxy=https://localhost:PORT", proxyCa, target, "arrived"},
        Case{"TLS, the environment's CA", tls, "https_proxy=https://localhost:PORT",
             "SSL_CERT_FILE=" + anotherAuthority.caFile(), target, "arrived"},
        Case{"TLS, an unknown CA", tls, "https_proxy=https://localhost:PORT",
             "SSL_CERT_FILE=" + backend.caFile(), "", "-1202 "},
        Case{"excepted", plain, "https_proxy=http://127.0.0.1:PORT",
             "no_proxy=other.example,.tidewell.example", "", "arrived"},
        Case{"all excepted", plain, "https_proxy=http://127.0.0.1:PORT", "no_proxy=*", "", "arrived"},
        Case{"others excepted", plain, "https_proxy=http://127.0.0.1:PORT", "NO_PROXY=idewell.example",
             target, "arrived"}}) {
    const Proxy proxy(each.proxy);
    std::string variable = each.variable;
    variable.replace(variable.find("PORT"), 4, proxy.port());
    const Outcome outcome = host({"error"}, {variable, each.more.empty() ? "NONE=" : each.more}).end();
    EXPECT_EQ(outcome.out.substr(0, each.result.size()), each.result) << each.what << ": " << outcome.out;
    const auto expected = each.target.empty() ? std::vector<std::string>() : std::vector{each.target};
    EXPECT_EQ(proxy.targets(), expected) << each.what;
    if (each.result == "-1202 ") {
      EXPECT_NE(outcome.out.find("CA file " + backend.caFile() + " for the proxy"), std::string::npos)
          << outcome.out;
    }
  }
}

TEST_F(GuestTest, TrustedCertificatesAreFoundWhereTheDistributionKeepsThem) {
  const std::string root = folder + "/root";
  std::filesystem::create_directories(root);
  const std::vector<std::string> atRoot{"GUEST_CA=", "GUEST_ROOT=" + root};
  EXPECT_NE(host({"error"}, atRoot).end().out.find("no CA file was found"), std::string::npos);
  for (const std::string place : {"/etc/ssl/certs/ca-certificates.crt",  // Debian, Arch, Gentoo
                                  "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
                                  "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora since 43
                                  "/etc/ssl/ca-bundle.pem",                             // openSUSE
                                  "/var/lib/ca-certificates/ca-bundle.pem",             // SLE
                                  "/etc/ssl/cert.pem",                                  // Alpine, OpenBSD
                                  "/usr/local/etc/ssl/cert.pem",                        // FreeBSD
                                  "/usr/local/share/certs/ca-root-nss.crt",             // FreeBSD, DragonFly
                                  "/etc/openssl/certs/ca-certificates.crt"}) {          // NetBSD
    std::filesystem::remove_all(root);
    writeFile(root + place, bytesOf(backend.caFile()));
    EXPECT_EQ(host({"error"}, atRoot).end().out, "arrived\n") << place;
  }
  const std::string hashed = folder + "/hashed";
  writeFile(hashed + "/ca.pem", bytesOf(backend.caFile()));
  ASSERT_EQ(system(("openssl rehash '" + hashed + "' >/dev/null 2>&1").c_str()), 0);
  const auto with = [&](const std::string& variable) {
    return host({"error"}, {"GUEST_CA=", "GUEST_ROOT=" + folder + "/none", variable}).end().out;
  };
  EXPECT_EQ(with("SSL_CERT_FILE=" + backend.caFile()), "arrived\n");
  EXPECT_EQ(with("SSL_CERT_DIR=" + hashed), "arrived\n");
  for (const std::string& path : {folder + "/missing.pem", folder + "/empty.pem", hashed + "-missing"}) {
    writeFile(folder + "/empty.pem", "");
    const bool isFile = path.find(".pem") != std::string::npos;
    const std::string error = with((isFile ? "SSL_CERT_FILE=" : "SSL_CERT_DIR=") + path);
    EXPECT_NE(error.find((isFile ? "CA file " : "CA folder ") + path), std::string::npos) << error;
  }
}

TEST_F(GuestTest, AHostsOwnLibcurlAndOpenSslGoOnAsIfTheyWereAlone) {
  for (const std::string order : {"host-first", "sdk-first", "at-once"}) {
    Host one({GUEST_CURL, order}, environment({"XDG_DATA_HOME=" + data + order}));
    EXPECT_EQ(one.line(), "both") << order;
    const Outcome outcome = one.end();
    EXPECT_EQ(outcome.status, 0) << order << outcome.last();
  }
}

}  // namespace
}  // namespace tidewell::guest
