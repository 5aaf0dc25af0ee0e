// The share picture's way out: the save dialog grants one path, and only that path can be written,
// once; a picture goes to the clipboard as it came.
#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "shell/page_services.hpp"
#include "shell/services.hpp"

namespace shell {
namespace {

// The two fakes are held here as well as handed to the app, so a test can set the dialog's answer
// and read back the written bytes.
struct Rig {
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::shared_ptr<MemoryFileSystem> files = std::make_shared<MemoryFileSystem>();
  std::unique_ptr<App> app;

  Rig() {
    AppBuilder builder;
    builder.manage<std::shared_ptr<DialogService>>(dialogs);
    builder.manage<std::shared_ptr<FileSystemService>>(files);
    builder.plugin(plugins::dialog());
    // Commands go straight to answer_page_service_call, so what a test gets back is that
    // function's own reply.
    builder.invoke_handler([](App& app, InvokeRecord r) { return answer_page_service_call(app, r); });
    AppConfig config;
    config.serve_pages = false;
    auto built = builder.build(std::move(config));
    EXPECT_TRUE(built) << built.error();
    app = std::move(*built);
  }

  CommandReply call(std::string command, std::string args) {
    InvokeMessage m{std::move(command), {InvokeBody::Kind::Json, std::move(args)}, "main", {}};
    auto out = app->invoke(std::move(m));
    // A call that has no reply yet becomes a failed reply with the text "pending", so a test that
    // expects success fails on it instead of reading an empty optional.
    return out.reply.value_or(CommandReply{false, "\"pending\""});
  }

  CommandReply write(const std::string& path) {
    // The path is pasted into the JSON without escaping, so test paths must hold no quotes or
    // backslashes. The data travels as base64 and must land in the file decoded, as the four bytes
    // "PNG!".
    return call("fs_write_chosen_file", R"({"path":")" + path + R"(","data":")" + base::base64_encode(std::string_view("PNG!")) + "\"}");
  }
};

TEST(PageServices, OnlyThePathTheSaveDialogJustGaveCanBeWritten) {
  Rig rig;
  EXPECT_FALSE(rig.write("/tmp/kv-share/innsikt.png").ok) << "nothing chosen yet";

  rig.dialogs->set_save_answer(std::filesystem::path("/tmp/kv-share/innsikt.png"));
  auto chosen = rig.call("dialog_save_file", R"({"defaultPath":"kvisla-vovediz.png","filters":[{"name":"PNG","extensions":["png"]}]})");
  EXPECT_EQ(chosen, (CommandReply{true, "\"/tmp/kv-share/innsikt.png\""}));
  ASSERT_EQ(rig.dialogs->save_dialogs().size(), 1u);
  EXPECT_EQ(rig.dialogs->save_dialogs()[0],
            (SaveDialog{"kvisla-vovediz.png", {SaveDialogFilter{"PNG", {"png"}}}}));

  // These refusals must leave the grant in place, because the write after the loop still has to
  // succeed. The third path normalises to /tmp/kv-share/x.png: the right folder, but another file.
  for (const char* other : {"/tmp/kv-share/other.png", "/etc/passwd", "/tmp/kv-share/../kv-share/x.png", ""})
    EXPECT_FALSE(rig.write(other).ok) << other;
  EXPECT_TRUE(rig.write("/tmp/kv-share/innsikt.png").ok);
  EXPECT_EQ(rig.files->read_file("/tmp/kv-share/innsikt.png", 1024).value(), "PNG!");
  EXPECT_FALSE(rig.write("/tmp/kv-share/innsikt.png").ok) << "the grant is used up";
}

TEST(PageServices, ACancelledDialogGrantsNothingAndBadArgumentsAreRefused) {
  Rig rig;
  // No save answer was set, so the dialog counts as cancelled. That is a successful call with a
  // null result, not an error.
  EXPECT_EQ(rig.call("dialog_save_file", "{}"), (CommandReply{true, "null"}));
  EXPECT_FALSE(rig.write("/tmp/anything.png").ok);
  // Three kinds of bad input follow: a path of the wrong type, text that is not base64, and an
  // array where an object belongs.
  EXPECT_FALSE(rig.call("fs_write_chosen_file", R"({"path":3})").ok);
  EXPECT_FALSE(rig.call("clipboard_write_image", R"({"png":"***"})").ok);
  EXPECT_FALSE(rig.call("dialog_save_file", "[1]").ok);
}

TEST(PageServices, ChosenFileGrantComparesNormalisedPaths) {
  ChosenFileGrant grant;
  grant.grant("/home/u/Bilder/innsikt.png");
  EXPECT_FALSE(grant.take("/home/u/Bilder/annet.png"));
  // The "/./" drops out when the path is normalised, so this matches the grant that the wrong path
  // above did not use up. Taking it spends it, and the same path fails next.
  EXPECT_TRUE(grant.take("/home/u/./Bilder/innsikt.png"));
  EXPECT_FALSE(grant.take("/home/u/Bilder/innsikt.png"));
}

}  // namespace
}  // namespace shell
