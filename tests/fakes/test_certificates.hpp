#pragma once
// Certificates made when a test runs, for the https fake: a root of the test's own and a server
// certificate it signs, written as PEM files into a temporary folder that goes with the object.
// No system store trusts the root; a client that is given root_file() does.
//
//   fakes::TestCertificates certs;                 // for 127.0.0.1
//   fakes::FakeHttpServer server(certs);           // https://127.0.0.1:{port}
//   client built with .trust_roots_file = certs.root_file()
#include <string>

namespace fakes {

class TestCertificates {
 public:
  // `alt_names`: the server certificate's subjectAltName entries ("IP:127.0.0.1,DNS:localhost").
  explicit TestCertificates(const std::string& alt_names = "IP:127.0.0.1");
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& root_file() const { return root_file_; }
  const std::string& cert_file() const { return cert_file_; }
  const std::string& key_file() const { return key_file_; }

 private:
  std::string dir_;
  std::string root_file_;
  std::string cert_file_;
  std::string key_file_;
};

}  // namespace fakes
