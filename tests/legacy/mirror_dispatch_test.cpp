/*
 * Registers the mirror handlers of one platform and drives the public operations through them, to
 * show which handler serves a request. Among the handlers of a runtime type, the first in
 * registration order that offers the operation answers. Mirror answers to list, stream_url and
 * download carry the class name, so the result text tells who answered. Registration has to come
 * first, and a reset must precede a second one.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelvor.h"

namespace {

class MirrorDispatch : public ::testing::Test {
 protected:
  void SetUp() override { kelvor_reset(); }
  void TearDown() override { kelvor_reset(); }
  // Reads the result of the latest operation, so it has to be called before the next one replaces
  // it.
  static std::string result() {
    return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  }
};

constexpr const char *k_real_debrid = "{\"RuntimeType\":\"REALDEBRID\",\"ID\":\"id-1\"}";

TEST_F(MirrorDispatch, RealDebridRowsServeInRegistrationOrder) {
  // The handlers are registry positions, not table rows. The second REALDEBRID class is at 20 on
  // iOS but at 16 on UWP, where four earlier classes are left out.
  struct {
    int32_t platform;
    const char *route;
  } cases[] = {
      {0,
       "{\"runtime_type\":\"REALDEBRID\",\"matched\":\"REALDEBRID\",\"alias\":false,"
       "\"handlers\":[1,20]}"},
      {1,
       "{\"runtime_type\":\"REALDEBRID\",\"matched\":\"REALDEBRID\",\"alias\":false,"
       "\"handlers\":[1,16]}"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.platform);
    // Without this reset the second round would fail, as the mirrors of the first are still
    // registered.
    kelvor_reset();
    ASSERT_GT(kelvor_legacy_mirror_register(c.platform), 0);
    // The return value is the number of matching handlers, the same two that the route text lists.
    ASSERT_EQ(kelvor_route(k_real_debrid), 2);
    EXPECT_EQ(result(), c.route);

    // The validate-only App class comes first; its empty delta keeps the
    // settings as they are.
    ASSERT_EQ(kelvor_validate(k_real_debrid), KELVOR_OK) << kelvor_last_error();
    // The settings already hold an ID, so none is added and the document comes back byte for byte.
    EXPECT_EQ(result(), k_real_debrid);

    // It offers nothing else, so the second class answers the rest.
    ASSERT_EQ(kelvor_list(k_real_debrid, nullptr), KELVOR_OK) << kelvor_last_error();
    EXPECT_EQ(result(),
              "[{\"name\":\"REALDEBRIDRuntimeConfigHandler\",\"path\":\"/"
              "REALDEBRIDRuntimeConfigHandler\",\"folder\":true}]");
    ASSERT_EQ(kelvor_stream_url(k_real_debrid, "{\"id\":\"e\"}"), KELVOR_OK) << kelvor_last_error();
    EXPECT_EQ(result(), "{\"url\":\"mirror://REALDEBRIDRuntimeConfigHandler\"}");
    ASSERT_EQ(kelvor_download(k_real_debrid, "{\"id\":\"c\"}"), KELVOR_OK) << kelvor_last_error();
    EXPECT_EQ(result(),
              "{\"InstantURL\":\"mirror://REALDEBRIDRuntimeConfigHandler\",\"InstantName\":"
              "\"REALDEBRIDRuntimeConfigHandler\",\"InstantSize\":0,\"Payload\":null}");
  }
}

TEST_F(MirrorDispatch, CapabilitiesDecideWhatIsOffered) {
  ASSERT_EQ(kelvor_legacy_mirror_register(0), 29);

  // ONEDRIVE's class never validated.
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"ONEDRIVE\",\"ID\":\"x\"}"), KELVOR_E_NOTSUPPORTED);
  EXPECT_STREQ(kelvor_last_error(),
               "validate: no handler for RuntimeType 'ONEDRIVE' supports validate");

  // ONEDRIVEB has a class of its own, so no alias applies.
  ASSERT_EQ(kelvor_list("{\"RuntimeType\":\"ONEDRIVEB\"}", "sub"), KELVOR_OK);
  // The answer names the class alone; the path "sub" that was asked for does not show in it.
  EXPECT_EQ(result(),
            "[{\"name\":\"ONEDRIVEBRuntimeConfigHandler\",\"path\":\"/"
            "ONEDRIVEBRuntimeConfigHandler\",\"folder\":true}]");

  // EXTDOC only downloads.
  ASSERT_EQ(kelvor_download("{\"RuntimeType\":\"EXTDOC\"}", "{\"f\":1}"), KELVOR_OK);
  EXPECT_EQ(result(),
            "{\"InstantURL\":\"mirror://EXTDOCRuntimeConfigHandler\",\"InstantName\":"
            "\"EXTDOCRuntimeConfigHandler\",\"InstantSize\":0,\"Payload\":null}");
  // The type is registered but lacks the operation, hence E_NOTSUPPORTED; a type with no handler
  // at all gives E_CONFIG, as JELLYFIN does on UWP below.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"EXTDOC\"}", ""), KELVOR_E_NOTSUPPORTED);
  EXPECT_STREQ(kelvor_last_error(), "list: no handler for RuntimeType 'EXTDOC' supports list");

  // A validate-only class is asked to stream.
  EXPECT_EQ(kelvor_stream_url("{\"RuntimeType\":\"JACKETT\"}", "{\"id\":1}"),
            KELVOR_E_NOTSUPPORTED);
}

TEST_F(MirrorDispatch, UwpHasNoJellyfinClass) {
  ASSERT_EQ(kelvor_legacy_mirror_register(1), 25);
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"JELLYFIN\"}"), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "validate: no handler registered for RuntimeType 'JELLYFIN'");

  // A validate without an ID gets one added after the mirror's empty delta.
  ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"WebDAV\",\"Url\":\"u\"}"), KELVOR_OK);
  std::string doc = result();
  const std::string head = "{\"RuntimeType\":\"WebDAV\",\"Url\":\"u\",\"ID\":\"";
  ASSERT_EQ(doc.substr(0, head.size()), head);
  // The text of the new ID is not compared, just its length: 36 characters, then 2 for the closing
  // quote and brace.
  EXPECT_EQ(doc.size(), head.size() + 36 + 2);
}

}  // namespace
