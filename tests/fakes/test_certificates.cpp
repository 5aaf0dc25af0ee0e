/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and leaves them
 * as PEM files in a temporary folder that lives as long as the object. The constructor needs its
 * order: the root's key and certificate come first because the server certificate takes its issuer
 * name, key identifier and signature from them. The root's private key stays in memory and is not
 * written out.
 */
#include "test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace fakes {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test certificates: ") + what); }

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("no key");
  return key;
}

void add_extension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends it.
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) fail("extension refused");
  X509_EXTENSION_free(ext);
}

// Valid from an hour ago for a day; `issuer` null: self-signed.
Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key,
               const std::string& alt_names) {
  Cert cert(X509_new());
  if (!cert) fail("no certificate");
  X509* x = cert.get();
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kvisla tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A root names itself as issuer, so the subject must be filled in first.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  add_extension(x, ctx, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(x, ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copied from the issuer's subject key identifier, which is why the root gets one above.
    add_extension(x, ctx, NID_authority_key_identifier, "keyid:always");
    add_extension(x, ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, ctx, NID_key_usage, "critical,digitalSignature");
    add_extension(x, ctx, NID_ext_key_usage, "serverAuth");
    // Written in OpenSSL's own notation, such as "DNS:localhost"; TLS clients match the host they
    // connect to against these names.
    add_extension(x, ctx, NID_subject_alt_name, alt_names);
  }
  // Signing comes last because the signature covers the fields and extensions set before it.
  if (X509_sign(x, issuer_key, EVP_sha256()) == 0) fail("not signed");
  return cert;
}

template <class Write>
void write_pem(const std::string& path, Write write) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) fail("cannot write a file");
  const bool ok = write(f) == 1;
  std::fclose(f);
  if (!ok) fail("PEM not written");
}

}  // namespace

TestCertificates::TestCertificates(const std::string& alt_names) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-certs-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
  dir_ = pattern;
  root_file_ = dir_ + "/root.pem";
  cert_file_ = dir_ + "/server.pem";
  key_file_ = dir_ + "/server.key";

  const Key root_key = new_key();
  const Cert root = make_cert(root_key.get(), "Kvisla test root", 1, nullptr, root_key.get(), {});
  const Key server_key = new_key();
  const Cert server = make_cert(server_key.get(), "Kvisla test server", 2, root.get(), root_key.get(), alt_names);
  write_pem(root_file_, [&](FILE* f) { return PEM_write_X509(f, root.get()); });
  write_pem(cert_file_, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
  write_pem(key_file_, [&](FILE* f) {
    // No cipher and no password: the key file is plain PEM, readable without a prompt.
    return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

TestCertificates::~TestCertificates() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace fakes
