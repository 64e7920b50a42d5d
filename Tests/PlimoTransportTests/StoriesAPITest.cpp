// Story endpoints: the multipart publish byte for byte, the feed and archive,
// media by hash, views, reactions, deletion, viewers, and strict reading of
// the story records.

#include "ApiTestSupport.h"

#include "PlimoModels/UnicodeText.h"

#include <QRegularExpression>

using namespace plimo;
using namespace plimo::test;
using Json = nlohmann::json;

namespace {

// Drives the story calls through two clients on one test server, so that what bob publishes can be
// fetched, viewed and reacted to by alice, the fixture's own user. bobClient is built from the
// shared config before the constructor body runs and is signed in there, once bob's account and
// device exist. The helper functions below rebuild a multipart body by hand, and the publish tests
// compare it with the recorded bytes. The last test injects replies instead, to check which story
// records the client accepts and which it refuses.
class StoriesTest : public ApiTest {
 protected:
  StoriesTest() {
    server.createUser("bob", "Боб");
    bob = server.createDevice("bob");
    bobClient.setDeviceToken(bob.token);
  }

  TestDevice bob;
  APIClient bobClient{config};
};

// The boundary of a recorded upload, from its Content-Type.
std::string boundaryOf(const RecordedRequest& r) {
  // The pattern is anchored at both ends, so a further parameter after the boundary fails the
  // match. The boundary itself is "plimo-" and 36 upper-case hex digits or dashes.
  static const QRegularExpression form(QStringLiteral("^multipart/form-data; boundary=(plimo-[0-9A-F-]{36})$"));
  const auto match = form.match(QString::fromStdString(r.header("content-type")));
  // A mismatch is reported but does not stop the test; the empty boundary returned then makes the
  // body comparisons fail as well.
  EXPECT_TRUE(match.hasMatch()) << r.header("content-type");
  return match.captured(1).toStdString();
}

// A part begins with its delimiter line and ends with a line break, so parts can be joined by
// plain concatenation. Text parts carry no Content-Type.
std::string textPart(const std::string& boundary, const std::string& name, const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// This also writes the closing delimiter with its trailing dashes, so the file part has to come
// last in an expected body.
std::string filePart(const std::string& boundary, const std::string& fileName, const std::string& mime,
                     const std::string& bytes) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
         "\"\r\nContent-Type: " + mime + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

// Takes a string and not a char, because one visible character may be several bytes in UTF-8.
std::string repeat(const std::string& character, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += character;
  return out;
}

}  // namespace

TEST_F(StoriesTest, PublishingSendsTheFixedPartsInOrderThenTheFile) {
  // The content holds a zero byte, a line break and two dashes, so cutting at the zero or altering
  // line ends would show up in the comparison.
  static constexpr char kJpeg[] = "\xFF\xD8\xFF\x00jpeg\r\n--x";
  // The length is passed explicitly: it keeps all 13 bytes and drops the literal's terminator.
  // Built from the pointer alone, the string would end after three bytes, at the inner zero.
  const std::string jpeg(kJpeg, sizeof kJpeg - 1);
  await(client.publishStory(Bytes(jpeg.begin(), jpeg.end()), "image/jpeg", "story.jpg", "image", std::nullopt,
                            std::nullopt));
  // A duration of 0 is a value and gets its part, while an empty caption is left out like a
  // missing one.
  await(client.publishStory(toBytes("mp4"), "video/mp4", "story.mp4", "video", 0, ""));
  // Eight characters of greeting and 600 emoji make 608, which is over the limit of 500.
  const std::string caption = "Привет, " + repeat("👍🏽", 600);
  await(client.publishStory(toBytes("mp4"), "video/mp4", "story.mp4", "video", 12345, caption));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  std::vector<std::string> boundaries;
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/stories");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_FALSE(r.header("authorization").empty());
    boundaries.push_back(boundaryOf(r));
  }
  // A new boundary is made for each of the three uploads, so the expected bodies have to be built
  // from the recorded ones.
  EXPECT_NE(boundaries[0], boundaries[1]);
  EXPECT_NE(boundaries[1], boundaries[2]);

  const std::string& b0 = boundaries[0];
  // Without a duration or a caption, the file follows directly after the three fixed parts.
  EXPECT_EQ(seen[0].body.toStdString(), textPart(b0, "kind", "image") + textPart(b0, "expires_in_hours", "24") +
                                            textPart(b0, "publish_to_profile", "true") +
                                            filePart(b0, "story.jpg", "image/jpeg", jpeg));
  const std::string& b1 = boundaries[1];
  EXPECT_EQ(seen[1].body.toStdString(), textPart(b1, "kind", "video") + textPart(b1, "expires_in_hours", "24") +
                                            textPart(b1, "publish_to_profile", "true") +
                                            textPart(b1, "duration_ms", "0") +  // an empty caption sends no part
                                            filePart(b1, "story.mp4", "video/mp4", "mp4"));
  // 500 characters as the reader counts them: an emoji with its skin tone
  // counts once.
  const std::string& b2 = boundaries[2];
  // 500 minus the eight characters of "Привет, " leaves room for 492 emoji.
  const std::string cut = "Привет, " + repeat("👍🏽", 492);
  // Checks the expected text itself, so that a miscount in the test is not taken for a fault of
  // the client.
  EXPECT_EQ(graphemeCount(cut), 500u);
  EXPECT_EQ(seen[2].body.toStdString(), textPart(b2, "kind", "video") + textPart(b2, "expires_in_hours", "24") +
                                            textPart(b2, "publish_to_profile", "true") +
                                            textPart(b2, "duration_ms", "12345") + textPart(b2, "caption", cut) +
                                            filePart(b2, "story.mp4", "video/mp4", "mp4"));
}

TEST_F(StoriesTest, CaptionsUpTo500CharactersGoUnchanged) {
  // Blanks are sent as they are and not trimmed. The second caption is 500 letters with a
  // combining accent: 1500 bytes and 1000 code points, but 500 characters, so nothing is cut.
  for (const std::string& caption : {std::string("   "), repeat("e\xCC\x81", 500), repeat("a", 500)}) {
    await(client.publishStory(toBytes("x"), "image/jpeg", "story.jpg", "image", std::nullopt, caption));
    const std::string body = server.requests().back().body.toStdString();
    // The search text includes the end of the part's header and the closing line break, so a
    // shortened or lengthened caption would not match.
    EXPECT_NE(body.find("name=\"caption\"\r\n\r\n" + caption + "\r\n"), std::string::npos);
  }
  await(client.publishStory(toBytes("x"), "image/jpeg", "story.jpg", "image", std::nullopt, repeat("a", 501)));
  const std::string body = server.requests().back().body.toStdString();
  EXPECT_NE(body.find("\r\n\r\n" + repeat("a", 500) + "\r\n"), std::string::npos);
  // The check above finds 500 letters between line breaks; this one rules out the full 501
  // anywhere in the body.
  EXPECT_EQ(body.find(repeat("a", 501)), std::string::npos);
}

TEST_F(StoriesTest, FeedArchiveMediaViewsReactionsAndViewers) {
  EXPECT_TRUE(await(client.storiesFeed()).empty());
  // Having no stories reads differently in the two calls: the feed is an empty list, the archive
  // is nullopt.
  EXPECT_EQ(await(bobClient.storiesArchive("bob")), std::nullopt);
  // The order of these uploads matters: the slides come back in it, photo first and video second.
  await(bobClient.publishStory(toBytes("first"), "image/jpeg", "story.jpg", "image", std::nullopt, "Утро"));
  await(bobClient.publishStory(toBytes("second"), "video/mp4", "story.mp4", "video", 4000, std::nullopt));

  const auto feed = await(client.storiesFeed());
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(feed[0].peer_user_id, "bob");
  ASSERT_EQ(feed[0].slides.size(), 2u);
  // The slides are copied out because their ids and the media hash are needed in the calls and
  // expected paths below.
  const StorySlideDTO photo = feed[0].slides[0];
  const StorySlideDTO video = feed[0].slides[1];
  EXPECT_EQ(photo.caption, "Утро");
  EXPECT_EQ(video.duration_ms, 4000);
  EXPECT_FALSE(photo.viewed_at.has_value());
  EXPECT_EQ(await(client.storyMedia(photo.media_hash)), toBytes("first"));

  await(client.viewStory(photo.id));
  await(client.reactToStory(photo.id, "🔥"));
  await(client.reactToStory(video.id, "😂"));
  // No emoji means the reaction is withdrawn, which goes out as a DELETE without a body.
  await(client.reactToStory(video.id, std::nullopt));
  const auto viewers = await(bobClient.storyViewers(photo.id));
  // Alice both viewed the photo and reacted to it, yet she is one entry that carries her emoji.
  ASSERT_EQ(viewers.size(), 1u);
  EXPECT_EQ(viewers[0].id(), "alice");
  EXPECT_EQ(viewers[0].emoji, "🔥");
  const auto archive = await(bobClient.storiesArchive("bob"));
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->slides.size(), 2u);
  await(bobClient.deleteStory(video.id));
  EXPECT_EQ(await(client.storiesFeed()).front().slides.size(), 1u);

  auto seen = server.requests();
  // Fourteen requests are on record by now; the ten that remain line up with the ten rows below.
  seen.erase(seen.begin(), seen.begin() + 4);  // the empty reads and the two uploads
  // An unset body means that the request must have neither a body nor a content type.
  struct Want {
    std::string method, path;
    std::optional<std::string> body;
  };
  const std::string item = "/v1/stories/items/";
  const Want want[] = {
      {"GET", "/v1/stories/feed", {}},
      {"GET", "/v1/stories/media/" + photo.media_hash, {}},
      {"POST", item + photo.id + "/view", {}},
      {"POST", item + photo.id + "/react", R"({"emoji":"🔥"})"},
      {"POST", item + video.id + "/react", R"({"emoji":"😂"})"},
      {"DELETE", item + video.id + "/react", {}},
      {"GET", item + photo.id + "/viewers", {}},
      {"GET", "/v1/stories/users/bob/archive", {}},
      {"DELETE", item + video.id, {}},
      {"GET", "/v1/stories/feed", {}},
  };
  ASSERT_EQ(seen.size(), std::size(want));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(want[i].method + " " + want[i].path);
    EXPECT_EQ(seen[i].method, want[i].method);
    EXPECT_EQ(seen[i].path, want[i].path);
    // The media download asks for no particular type.
    EXPECT_EQ(seen[i].hasHeader("accept"), i != 1);
    if (want[i].body) {
      EXPECT_EQ(seen[i].body.toStdString(), *want[i].body);  // compact, byte for byte
      EXPECT_EQ(seen[i].header("content-type"), "application/json");
    } else {
      EXPECT_TRUE(seen[i].body.isEmpty());
      EXPECT_FALSE(seen[i].hasHeader("content-type"));
    }
  }
}

TEST_F(StoriesTest, RepliesAndRecords) {
  server.injectFault("GET", "/v1/stories/feed", 200, R"({"rings":[]})");
  EXPECT_TRUE(await(client.storiesFeed()).empty());
  // A missing ring and a null ring both read as no archive. The feed is stricter: "{}" is refused
  // there, as shown below.
  for (const std::string body : {"{}", R"({"ring":null})"}) {
    server.injectFault("GET", "/v1/stories/users/alice/archive", 200, body);
    EXPECT_EQ(await(client.storiesArchive("alice")), std::nullopt) << body;
  }

  // The closing brace is left off on purpose, so that cases can append further fields and close
  // the object themselves.
  const std::string slide = R"({"id":"s","media_hash":"h","kind":"image","created_at":"t","expires_at":"u")";
  server.injectFault("GET", "/v1/stories/feed", 200,
                     R"({"rings":[{"peer_user_id":"bob","slides":[)" + slide + R"(,"music":{"title":"Song"}}]}]})");
  const auto feed = await(client.storiesFeed());
  // The artist may be missing, but music without a title is among the refused replies below.
  EXPECT_EQ(feed[0].slides[0].music, (StorySlideDTO::Music{"Song", std::nullopt}));

  const std::string refused[] = {
      "{}",
      R"({"rings":[{"peer_user_id":"bob"}]})",
      R"({"rings":[{"peer_user_id":"bob","slides":[)" + slide + R"(,"music":{"artist":"A"}}]}]})",
      R"({"rings":[{"peer_user_id":"bob","slides":[{"id":"s","media_hash":"h","kind":"image","expires_at":"u"}]}]})",
      R"({"rings":[{"peer_user_id":"bob","slides":[)" + slide + R"(,"duration_ms":"5"}]}]})",
      R"({"rings":[{"peer_user_id":"bob","download_allowed":"yes","slides":[]}]})",
  };
  // The replies come with status 200, so it is their content that turns the call into a decoding
  // error.
  for (const auto& body : refused) {
    server.injectFault("GET", "/v1/stories/feed", 200, body);
    EXPECT_EQ(apiErrorOf(client.storiesFeed()).kind(), APIError::Kind::decoding) << body;
  }

  server.injectFault("GET", "/v1/stories/items/s/viewers", 200,
                     R"({"viewers":[{"viewer_user_id":"u","viewed_at":"1"},{"viewer_user_id":"u","viewed_at":"2","emoji":"x"}]})");
  // Two entries for the same viewer are both kept, in the order received.
  const auto twice = await(client.storyViewers("s"));
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].viewed_at, "2");
  for (const std::string body : {"{}", R"({"viewers":[{"viewer_user_id":"u"}]})"}) {
    server.injectFault("GET", "/v1/stories/items/s/viewers", 200, body);
    EXPECT_EQ(apiErrorOf(client.storyViewers("s")).kind(), APIError::Kind::decoding) << body;
  }

  server.injectFault("DELETE", "/v1/stories/items/s", 403, "not yours");
  const APIError e = apiErrorOf(client.deleteStory("s"));
  EXPECT_EQ(e.status(), 403);
  // Here the reply's text is carried in the error, unlike for sticker files.
  EXPECT_EQ(e.text(), "not yours");
}
