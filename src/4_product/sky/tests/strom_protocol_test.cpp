// The live stream's wire format against the loopback cloud fake: the readers of the start and
// piece answers, the session-id check, the four requests' paths, headers and bodies, and the check
// value extended piece by piece.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_cloud.hpp"
#include "4_product/sky/mod.hpp"
#include "4_product/sky/stream_wire.hpp"
#include "sky_test_audio.hpp"
#include "base/testing/run_task.hpp"

namespace kvisl::sky {
namespace {

using namespace std::chrono_literals;
using StartKind = StreamStartRead::Kind;

using testing_audio::tone;

TEST(StreamStart, OnlyAReadableStartWithAValidIdOpens) {
  struct Row {
    std::uint16_t status;
    std::string body;
    StartKind kind;
    std::string okt;
  };
  const Row rows[] = {
      {200, R"({"okt":"a1-B_2","annet":7})", StartKind::Open, "a1-B_2"},
      {200, R"( ["a1"] )", StartKind::Open, "a1"},
      {200, "\t\r\n{\"okt\":\"x\"}\n", StartKind::Open, "x"},
      {200, std::string(R"({"okt":")") + std::string(128, 'z') + "\"}", StartKind::Open, std::string(128, 'z')},
      {200, R"({"okt":"a1.b"})", StartKind::Failed, ""},
      {200, R"({"okt":""})", StartKind::Failed, ""},
      {200, std::string(R"({"okt":")") + std::string(129, 'z') + "\"}", StartKind::Failed, ""},
      {200, R"({"okt":"a1"} x)", StartKind::Failed, ""},
      {200, R"({"okt":"a1","okt":"a2"})", StartKind::Failed, ""},
      {200, R"({"annet":"a1"})", StartKind::Failed, ""},
      {200, R"(["a1","a2"])", StartKind::Failed, ""},
      {200, R"({"okt":"a/1"})", StartKind::Failed, ""},
      {200, R"({"okt":"æ"})", StartKind::Failed, ""},
      {404, R"({"okt":"a1"})", StartKind::NoStream, ""},
      {405, "", StartKind::NoStream, ""},
      {401, R"({"okt":"a1"})", StartKind::Failed, ""},
      {500, "", StartKind::Failed, ""},
  };
  for (const auto& row : rows) {
    const StreamStartRead read = read_stream_start_answer(SkyStreamAnswer{row.status, row.body});
    EXPECT_EQ(read.kind, row.kind) << row.status << " " << row.body;
    EXPECT_EQ(read.okt, row.okt) << row.body;
  }
}

TEST(StreamHar, OnlyAnUnsigned64BitIntegerIsRead) {
  const std::pair<std::string, std::optional<std::uint64_t>> rows[] = {
      {R"({"har":240000})", 240000},
      {R"([239999])", 239999},
      {R"( {"har":18446744073709551615,"x":null} )", 18446744073709551615ull},
      {R"({"har":-1})", std::nullopt},
      {R"({"har":240000.0})", std::nullopt},
      {R"({"har":"240000"})", std::nullopt},
      {R"({"har":18446744073709551616})", std::nullopt},
      {R"({"har":1}{})", std::nullopt},
      {R"({})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, har] : rows) EXPECT_EQ(read_stream_har(body), har) << body;
}

TEST(StreamCheckValue, IsFnv1aOverThePcmAndExtendsPieceByPiece) {
  EXPECT_EQ(stream_check_value({}), 14695981039346656037ull);
  // One sample 0.5 is 16384 = 0x4000: bytes 0x00, 0x40.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char b : {0x00, 0x40}) {
    h ^= b;
    h *= 1099511628211ull;
  }
  const float half[] = {0.5f};
  EXPECT_EQ(stream_check_value(half), h);
  const auto take = tone(200'000);
  const std::span<const float> all(take);
  const std::uint64_t first = stream_check_value(all.subspan(0, 80'000));
  EXPECT_EQ(stream_check_value(all.subspan(80'000, 80'000), first), stream_check_value(all.subspan(0, 160'000)));
  EXPECT_EQ(stream_check_value_of_bytes(pcm16_bytes(all)), stream_check_value(all));
}

class StreamRequests : public ::testing::Test {
 protected:
  SkyClient client() const {
    SkyClient c;
    c.base = cloud_.base_url() + "/v1/diktat";
    c.token = "test-token";
    return c;
  }
  template <class T>
  T run(base::Task<T> task) {
    return base::testing::run(base::shared_runtime(), std::move(task));
  }
  fakes::FakeCloud cloud_;
};

TEST_F(StreamRequests, TheStartCarriesItsHeadersOnlyWhenTheyHaveAValue) {
  cloud_.script("/v1/diktat/strom", {fakes::CloudReply::json(200, R"({"okt":"a1"})")});
  auto r = run(sky_stream_start_request(client(), std::string("WyJhIl0="), std::string("l2")));
  ASSERT_TRUE(r);
  EXPECT_EQ(read_stream_start_answer(*r).okt, "a1");
  run(sky_stream_start_request(client(), std::nullopt, std::nullopt));
  const auto sent = cloud_.received("/v1/diktat/strom");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].request.method, "POST");
  EXPECT_EQ(sent[0].request.body, "");
  EXPECT_EQ(sent[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
  EXPECT_EQ(sent[0].header("x-kvisla-ordliste"), "WyJhIl0=");
  EXPECT_EQ(sent[0].header("x-kvisla-niva"), "l2");
  EXPECT_EQ(sent[1].header("x-kvisla-ordliste"), std::nullopt);
  EXPECT_EQ(sent[1].header("x-kvisla-niva"), std::nullopt);
}

TEST_F(StreamRequests, APieceFrom160000IsConfirmedOnlyBy240000) {
  const auto take = tone(80'000);
  const std::pair<std::string, bool> rows[] = {
      {R"({"har":240000})", true}, {R"({"har":239999})", false}, {R"({"har":-1})", false}, {R"({"har":240000.0})", false}};
  for (const auto& [body, confirmed] : rows) {
    cloud_.clear();
    cloud_.script("/v1/diktat/strom/a1/bit", {fakes::CloudReply::json(200, body)});
    auto r = run(sky_stream_piece_request(client(), "a1", pcm16_bytes(take), 160'000));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(read_stream_har(r->body) == std::optional<std::uint64_t>(240'000), confirmed) << body;
    const auto sent = cloud_.received("/v1/diktat/strom/a1/bit").at(0);
    EXPECT_EQ(sent.header("x-kvisla-fra"), "160000");
    EXPECT_EQ(sent.request.body.size(), 160'000u);
    EXPECT_EQ(sent.request.body, pcm16_bytes(take));
  }
  // An id that could leave its path is never sent.
  EXPECT_FALSE(run(sky_stream_piece_request(client(), "../x", "", 0)));
  EXPECT_EQ(cloud_.received("/v1/diktat/strom/a1/bit").size(), 1u);
}

TEST_F(StreamRequests, TheEndSendsOnlyTheUnconfirmedTail) {
  cloud_.script("/v1/diktat/strom/a1/slutt", {fakes::CloudReply::text("hei")});
  const auto take = tone(250'000);
  auto r = run(sky_stream_end_request(client(), "a1", take, 240'000, 1s));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tekst, "hei");
  auto all = run(sky_stream_end_request(client(), "a1", std::span<const float>(take).subspan(0, 240'000), 240'000, 1s));
  ASSERT_TRUE(all);
  const auto sent = cloud_.received("/v1/diktat/strom/a1/slutt");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("x-kvisla-fra"), "240000");
  EXPECT_EQ(sent[0].header("x-kvisla-prover"), "250000");
  EXPECT_EQ(sent[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(sent[0].request.body.size(), 20'000u);
  EXPECT_EQ(sent[0].request.body, pcm16_bytes(std::span<const float>(take).subspan(240'000)));
  EXPECT_EQ(sent[0].header("x-kvisla-ordliste"), std::nullopt);
  EXPECT_EQ(sent[0].header("x-kvisla-niva"), std::nullopt);
  // A fully confirmed take: an empty body, both positions equal.
  EXPECT_EQ(sent[1].request.body, "");
  EXPECT_EQ(sent[1].header("x-kvisla-fra"), "240000");
  EXPECT_EQ(sent[1].header("x-kvisla-prover"), "240000");

  cloud_.script("/v1/diktat/strom/a1/slutt", {fakes::CloudReply::busy(503)});
  auto failed = run(sky_stream_end_request(client(), "a1", take, 0, 1s));
  ASSERT_FALSE(failed);
  EXPECT_EQ(sky_error_code(failed.error().error), "http_503");
}

TEST_F(StreamRequests, TheDeleteCarriesTheReasonOnlyForAWholeTake) {
  run(sky_stream_delete_request(client(), "a1-B_2", true));
  run(sky_stream_delete_request(client(), "a1-B_2", false));
  const auto sent = cloud_.received();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].request.method, "DELETE");
  EXPECT_EQ(sent[0].request.target, "/v1/diktat/strom/a1-B_2?grunn=reserve");
  EXPECT_EQ(sent[1].request.target, "/v1/diktat/strom/a1-B_2");
  EXPECT_EQ(sent[1].request.body, "");
  EXPECT_EQ(sent[1].header("content-type"), std::nullopt);
}

}  // namespace
}  // namespace kvisl::sky
