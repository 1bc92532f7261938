#include <gtest/gtest.h>

#include <string>

#include "framework/web/bridge_message.h"

using namespace fw;

TEST(BridgeMessage, ReadsTheOpenUrlShape) {
    auto message = parse_bridge_message(R"({"op":"opener:open-url","url":"https://example.org/a?b=1"})");
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->op, BridgeOp::open_url);
    EXPECT_EQ(message->operation, "opener:open-url");
    EXPECT_EQ(message->url, "https://example.org/a?b=1");
}

TEST(BridgeMessage, DropsEveryOtherShapeWithItsKind) {
    struct Case {
        std::string text;
        const char* kind;
    };
    const Case cases[] = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {"{\"op\":\"opener:open-url\",\"url\":\"\xff\"}", "not JSON"},  // not UTF-8
        {"[]", "not a JSON object"},
        {"\"opener:open-url\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {"1", "not a JSON object"},
        {"{}", "unexpected shape"},
        {R"({"op":1})", "field of the wrong type"},
        {R"({"op":null,"url":"https://a"})", "field of the wrong type"},
        {R"({"op":["opener:open-url"],"url":"https://a"})", "field of the wrong type"},
        {R"({"op":"opener:open-url"})", "unexpected shape"},
        {R"({"op":"opener:open-url","url":1})", "field of the wrong type"},
        {R"({"op":"opener:open-url","url":{"href":"https://a"}})", "field of the wrong type"},
        {R"({"op":"opener:open-url","url":"https://a","extra":true})", "unexpected shape"},
        {R"({"op":"window:hide","url":"https://a"})", "unknown operation"},
        {R"({"op":"OPENER:OPEN-URL","url":"https://a"})", "unknown operation"},
        {R"({"op":"opener:open-url","url":""})", "unusable URL"},
        {R"({"op":"opener:open-url","url":"https://a\u0000file:///etc/passwd"})", "unusable URL"},
        {R"({"op":"opener:open-url","url":"https://a\nb"})", "unusable URL"},
    };
    for (const auto& c : cases) {
        auto message = parse_bridge_message(c.text);
        ASSERT_FALSE(message) << c.text;
        EXPECT_EQ(message.error(), c.kind) << c.text;
    }
}

TEST(BridgeMessage, BoundsTheSizeBeforeReading) {
    std::string prefix = R"({"op":"opener:open-url","url":"https://a/)";
    std::string suffix = R"("})";
    std::string fits = prefix + std::string(max_bridge_message_bytes - prefix.size() - suffix.size(), 'x') + suffix;
    EXPECT_TRUE(parse_bridge_message(fits));
    auto over = fits;
    over.insert(prefix.size(), "x");
    auto message = parse_bridge_message(over);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), "message too large");
}

TEST(BridgeMessage, DeepNestingIsDroppedNotFatal) {
    // The whole budget spent on nesting: the reader must neither overflow its stack nor accept it.
    std::string deep(max_bridge_message_bytes / 2, '[');
    deep += std::string(max_bridge_message_bytes / 2, ']');
    auto message = parse_bridge_message(deep);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), "not a JSON object");
    auto object = std::string("{\"op\":") + deep.substr(2) + "}";
    EXPECT_FALSE(parse_bridge_message(object));
}

TEST(RejectionLog, EachKindOnce) {
    RejectionLog log;
    EXPECT_TRUE(log.first_time("not JSON"));
    EXPECT_FALSE(log.first_time("not JSON"));
    EXPECT_TRUE(log.first_time("unknown operation"));
    EXPECT_FALSE(log.first_time("not JSON"));
}
