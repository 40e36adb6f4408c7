// The scan tray: its page actions, the 200-page limit, thumbnails per rotation, the scanner
// outcome reported once, the phone link's lifetime and the private session folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "base/errors.h"
#include "base/files.h"
#include "document/pictures/picture_errors.h"
#include "scan/scanner.h"
#include "tests/scan/tray_fixtures.h"

namespace oz::scan {
namespace {

namespace fs = std::filesystem;

// Plays the phone server without a network. It keeps the two callbacks the session hands over, so
// a test can call `add` as an arriving photo and `stopped` as the server ending by itself, and it
// lets the test set the running flag and upload count that status() reports.
class FakePhone : public PhoneLink {
 public:
  FakePhone(AddPhoto add, PhoneStopped stopped) : add(std::move(add)), stopped(std::move(stopped)) {}
  bool running() const override { return running_; }
  int uploads() const override { return uploads_; }
  std::string url() const override { return "http://127.0.0.1:1/s/token/"; }
  void stop() override {
    running_ = false;
    ++stops;
  }
  AddPhoto add;
  PhoneStopped stopped;
  // True from construction, so a link counts as running as soon as the factory returns it.
  std::atomic<bool> running_{true};
  std::atomic<int> uploads_{0};
  std::atomic<int> stops{0};
};

// Gives each test its own folder, two small pictures and a session that gets a FakePhone from its
// factory. The order of the members matters: `dir` and `phone` come before `session`, because the
// session is built on dir.path() and its factory writes to `phone`. They are also destroyed after
// the fixture's hold on the session is gone.
class Tray : public ::testing::Test {
 protected:
  Tray() {
    test::write_picture(dir / "wide.png", 40, 20);
    test::write_picture(dir / "tall.jpg", 20, 40);
  }
  // A copy of a fixture in the session's folder, as the phone and the scanner put them there.
  fs::path copy(const std::string& name, const std::string& as) {
    // Pages need a file of their own, because deleting a page deletes its file. The fixture
    // picture stays for the next copy.
    fs::path to = session->dir() / as;
    fs::copy_file(dir / name, to);
    return to;
  }
  // Asks with no known keys, so the record comes with its thumbnail, and reads the state anew on
  // every call.
  Record page(int i) { return session->status({})["pages"][size_t(i)]; }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    Record status = session->status({});
    for (const Record& p : status["pages"]) out.push_back(p["id"]);
    return out;
  }

  test::TempDir dir{"tray"};
  std::shared_ptr<FakePhone> phone;
  // The factory runs when start_phone() needs a new link. It leaves the newest one in `phone`,
  // where the test can reach it.
  std::shared_ptr<Session> session = std::make_shared<Session>(
      [this](PhoneTray pieces) {
        AddPhoto add = pieces.add;
        PhoneStopped stopped = pieces.stopped;
        phone = std::make_shared<FakePhone>(std::move(add), std::move(stopped));
        return phone;
      },
      dir.path());
};

TEST_F(Tray, PageActionsTurnRemoveAndReorder) {
  std::vector<std::string> added;
  // Three copies under different names, so that deleting the middle one can be checked by its own
  // file, p1.png.
  for (int i = 0; i < 3; ++i) added.push_back(session->add(copy("wide.png", "p" + std::to_string(i) + ".png"), "phone")["id"]);
  std::string first = added[0];
  std::string first_key = page(0)["key"];
  // The key is the page's id and its rotation. It changes with a turn and comes back when the
  // rotation does.
  EXPECT_EQ(first_key, first + ":0");
  EXPECT_TRUE(page(0)["landscape"].get<bool>());

  // An empty value means a quarter turn to the right, the same as passing 90.
  session->page_action("rotate", first, Record());
  EXPECT_EQ(page(0)["rot"], 90);
  EXPECT_FALSE(page(0)["landscape"].get<bool>()) << "a wide page turned by 90 stands upright";
  // The page already stands at 90, so three more turns make 360, which wraps to 0.
  for (int k = 0; k < 3; ++k) session->page_action("rotate", first, 90);
  EXPECT_EQ(page(0)["key"], first_key) << "four quarter turns give the first key again";
  // Turning back from 0 wraps to 270, so the stored rotation doesn't go negative.
  session->page_action("rotate", first, -90);
  EXPECT_EQ(page(0)["rot"], 270);

  // Places out of range are clamped: with three pages 99 means the last place, and -5 below means
  // the first.
  session->page_action("move", first, 99);
  EXPECT_EQ(ids(), (std::vector<std::string>{added[1], added[2], first}));
  session->page_action("move", first, -5);
  EXPECT_EQ(ids(), added);

  fs::path file = session->dir() / "p1.png";
  // Deleting drops the page and its file in one step, and answers with the pages that are left.
  Record answer = session->page_action("delete", added[1], Record());
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(answer["pages"].size(), 2u);
  for (const Record& p : answer["pages"]) EXPECT_FALSE(p.contains("thumb")) << "the action's answer counts all as known";

  struct Refused {
    std::string op, id, sentence;
  };
  // Three ways to be refused: an action that doesn't exist on a page that does, an id that was not
  // given out, and the id of the page deleted above.
  for (const Refused& r : {Refused{"flip", first, UNKNOWN_ACTION}, Refused{"rotate", "0123456789", PAGE_GONE},
                           Refused{"delete", added[1], PAGE_GONE}}) {
    try {
      session->page_action(r.op, r.id, Record());
      ADD_FAILURE() << r.op << " was not refused";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()), r.sentence) << r.op;
    }
  }
}

// The caller passes the keys whose thumbnails it already holds, and status() sends pictures for
// the others only. With no keys the thumbnail comes as a data URL. With "id:0" known it is left
// out, until a turn makes the key "id:90" and a new picture is due. The old thumbnail would show
// the page the wrong way round, so the two must differ.
TEST_F(Tray, ThumbnailsOnlyForUnknownKeysAndPerRotation) {
  std::string id = session->add(copy("tall.jpg", "a.jpg"), "scanner")["id"];
  Record first = session->status({});
  std::string thumb = first["pages"][0]["thumb"];
  EXPECT_EQ(thumb.rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_FALSE(session->status({id + ":0"})["pages"][0].contains("thumb"));
  session->page_action("rotate", id, 90);
  Record turned = session->status({id + ":0"});
  ASSERT_TRUE(turned["pages"][0].contains("thumb")) << "a turned page has a new key, so a new thumbnail";
  EXPECT_NE(turned["pages"][0]["thumb"], thumb);
  EXPECT_EQ(turned["pages"][0]["source"], "scanner");
}

TEST_F(Tray, The201stPageIsRefusedAndTheTrayKeeps200) {
  // Fills the tray exactly to the limit, so the next page is the first one refused.
  for (int i = 0; i < MAX_PAGES; ++i) session->add(copy("wide.png", "p" + std::to_string(i) + ".png"), "phone");
  try {
    session->add(copy("wide.png", "last.png"), "phone");
    ADD_FAILURE() << "the 201st page was added";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), TRAY_FULL);
  }
  // The refused page must leave no trace in the list, not even for a moment after the throw.
  EXPECT_EQ(session->pages().size(), size_t(MAX_PAGES));
}

TEST_F(Tray, UnreadablePicturesNeverEnter) {
  test::write_bytes(session->dir() / "note.png", "just words, no picture");
  // The first 200 bytes still begin like a JPEG, so a look at the file's start isn't enough to
  // turn it away. The picture has to fail when it is read.
  test::write_bytes(session->dir() / "cut.jpg", read_file(dir / "tall.jpg").substr(0, 200));
  for (const char* name : {"note.png", "cut.jpg"})
    EXPECT_THROW(session->add(session->dir() / name, "phone"), PictureUnreadable) << name;
  // add() throws before it lists the page, so a failed file leaves the tray as it was.
  EXPECT_TRUE(session->pages().empty());
}

TEST_F(Tray, AFinalScannerStateIsReportedOnce) {
  // A successful claim also sets the state to running. The second one gets false while the first
  // scan holds the scanner.
  ASSERT_TRUE(session->claim_scanner());
  EXPECT_FALSE(session->claim_scanner()) << "one scan at a time";
  EXPECT_EQ(session->status({})["scanner"]["state"], "running");
  session->set_scanner({"done", std::nullopt});
  // Reading a final state uses it up: this call gets "done" and the next gets "idle". An extra
  // status() between set_scanner() and here would swallow the outcome.
  EXPECT_EQ(session->status({})["scanner"], (Record{{"state", "done"}, {"error", nullptr}}));
  EXPECT_EQ(session->status({})["scanner"], (Record{{"state", "idle"}, {"error", nullptr}}));
}

TEST_F(Tray, ThePhoneLinkAddsPagesSetsTheNoticeAndStopsWithTheSession) {
  EXPECT_EQ(session->status({})["phone"], (Record{{"running", false}, {"uploads", 0}}));
  EXPECT_EQ(session->start_phone(), "http://127.0.0.1:1/s/token/");
  // A second hold on the link, to tell whether start_phone() reuses it or puts another one in
  // `phone`.
  auto link = phone;
  EXPECT_EQ(session->start_phone(), link->url());
  EXPECT_EQ(phone, link) << "a running server is used again";

  // Goes in through the callback, as a photo from the phone does. The page's source "phone" is
  // therefore set on the session's side.
  link->add(copy("wide.png", "phone_1.png"));
  link->uploads_ = 1;
  Record status = session->status({});
  EXPECT_EQ(status["pages"][0]["source"], "phone");
  EXPECT_EQ(status["phone"], (Record{{"running", true}, {"uploads", 1}}));

  // The link stops by itself: the flag falls first, then the callback brings the sentence that
  // status() shows as the notice.
  link->running_ = false;
  link->stopped("The phone link stopped after 20 minutes without photos.");
  EXPECT_EQ(session->status({})["notice"], "The phone link stopped after 20 minutes without photos.");
  // The old link no longer runs, so the factory is asked again and `phone` changes.
  session->start_phone();
  EXPECT_FALSE(session->status({}).contains("notice")) << "starting the server again clears the notice";
  EXPECT_NE(phone, link);

  auto second = phone;
  // Taken before close(), which removes the folder.
  fs::path folder = session->dir();
  session->close();
  EXPECT_EQ(second->stops, 1);
  EXPECT_FALSE(fs::exists(folder));
  try {
    // The callback can still be called after the session is closed. The picture named here exists,
    // so the refusal comes from the closed session and not from a missing file.
    second->add(dir / "wide.png");
    ADD_FAILURE() << "a closed session took a page";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), SESSION_OVER);
  }
}

TEST_F(Tray, TheFolderIsPrivateAndLeftoversOfACrashGo) {
  struct stat st {};
  ASSERT_EQ(::stat(session->dir().c_str(), &st), 0);
  // The mask leaves only the permission bits. 0700 lets the owner in and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(session->dir().filename().string().rfind("kavrin_scan_", 0), 0u);

  fs::path crashed = dir / "kavrin_scan_ab12cd";
  fs::create_directory(crashed);
  test::write_bytes(crashed / "phone_1.jpg", "page");
  fs::path fresh = dir / "kavrin_scan_ef34gh";  // made a moment ago: may not hold its lock yet
  fs::create_directory(fresh);
  fs::path other = dir / "kept_folder";
  fs::create_directory(other);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Set last, since writing into a folder renews its time. Each folder now differs in one respect:
  // `crashed` is old and unlocked, the session's is old but in use, `fresh` is new, and `other` is
  // old but lacks the name prefix. Only the first may go.
  for (const fs::path& f : {crashed, session->dir(), other}) fs::last_write_time(f, old);

  clear_stale_scan_folders(dir.path());
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_TRUE(fs::exists(session->dir())) << "a running session holds its folder";
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
}

// Adds pages on one thread while another turns a page and reads the status, to show that the
// session's calls can overlap without losing a page or a turn.
TEST_F(Tray, PhotosArriveWhilePagesChange) {
  std::string id = session->add(copy("wide.png", "first.png"), "phone")["id"];
  // The copies are made before the thread starts, so that the thread does nothing but add pages.
  for (int i = 0; i < 20; ++i) copy("wide.png", "t" + std::to_string(i) + ".png");
  std::thread uploads([&] {
    for (int i = 0; i < 20; ++i) session->add(session->dir() / ("t" + std::to_string(i) + ".png"), "phone");
  });
  for (int i = 0; i < 40; ++i) {
    session->page_action("rotate", id, 90);
    session->status({});
  }
  // Joined before counting: the first page and 20 uploads make 21.
  uploads.join();
  EXPECT_EQ(session->pages().size(), 21u);
  // 40 quarter turns are ten full ones, so a single lost turn would show as a rotation other than
  // 0. New pages go to the end, so the turned page is still at index 0.
  EXPECT_EQ(page(0)["rot"], 0);
}

}  // namespace
}  // namespace oz::scan
