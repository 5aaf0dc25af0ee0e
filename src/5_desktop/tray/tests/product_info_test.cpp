/*
 * Checks the lookups in the product document and the escaping in the contact link. The field tests
 * cover both the embedded document and small literal ones that fail in different ways.
 */
#include "5_desktop/tray/product_info.hpp"

#include <gtest/gtest.h>

namespace vimse::tray {
namespace {

TEST(ProductInfo, FieldsOfTheEmbeddedDocument) {
  EXPECT_EQ(product_info_field("name"), "Kvisla");
  EXPECT_EQ(product_info_field("binaryName"), "kvisl");
  EXPECT_EQ(product_info_field("releasesUrl"), "");
  EXPECT_EQ(product_info_field("nope"), "");
  // Only the "@" is checked, so the address can change without breaking the test.
  EXPECT_NE(product_info_field("supportEmail").find('@'), std::string::npos);
  EXPECT_EQ(product_info_field_of(R"({"a": 1, "b": "x"})", "a"), "") << "not a string";
  EXPECT_EQ(product_info_field_of(R"(["b"])", "b"), "") << "not an object";
  EXPECT_EQ(product_info_field_of("{broken", "b"), "");
}

TEST(ProductInfo, TheContactLinkEncodesTheSubject) {
  EXPECT_EQ(contact_mail_link("hjelp@example.no", "Kvisla"), "mailto:hjelp@example.no?subject=Kvisla");
  // Each space is escaped by itself as "%20", so two in a row survive.
  EXPECT_EQ(contact_mail_link("hjelp@example.no", "Kvisla  Pro"), "mailto:hjelp@example.no?subject=Kvisla%20%20Pro");
  // An ampersand no longer cuts the subject short or starts another field of the link.
  EXPECT_EQ(contact_mail_link("h@e.no", "A&B"), "mailto:h@e.no?subject=A%26B");
  // "#" would otherwise begin a fragment and cut the subject off; "ø" takes two escapes, one for
  // each UTF-8 byte.
  EXPECT_EQ(contact_mail_link("h@e.no", "Kvisla#1 ø"), "mailto:h@e.no?subject=Kvisla%231%20%C3%B8");
  EXPECT_EQ(contact_mail_link("", ""), "mailto:?subject=");
}

}  // namespace
}  // namespace vimse::tray
