// How stores are named, and what is refused as a name.
#include "records.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace mom_test {
namespace {

using test_support::ClientPtr;
using test_support::connect_client;

struct Malformed {
    std::string label;
    std::string name;
    std::string part;  // what the message must speak of
};

std::ostream &operator<<(std::ostream &out, const Malformed &malformed) { return out << malformed.label; }

std::string label_of(const testing::TestParamInfo<Malformed> &info) { return info.param.label; }

class MalformedNameTest : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedNameTest, IsRefusedByItsPart) {
    const ClientPtr client(ox_mom_client_create(GetParam().name.c_str()));
    EXPECT_EQ(client, nullptr) << GetParam().name;
    std::string why = ox_mom_last_error();
    for (char &c : why) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(why.find(GetParam().part), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(Names, MalformedNameTest,
                         testing::ValuesIn(std::vector<Malformed>{
                             {"Word", "memory", "memory"},
                             {"BareMem", "mem", "mem"},
                             {"OtherScheme", "http://127.0.0.1:6379", "http"},
                             {"OtherCase", "REDIS://127.0.0.1", "redis"},
                             {"LeadingBlank", " redis://127.0.0.1", " redis"},
                             {"LongerScheme", "rediss://127.0.0.1", "rediss"},
                             {"UnixWithoutPath", "unix://", "path"},
                             {"UnixWithRelativePath", "unix://relative/path", "path"},
                             {"UnixPathTooLong", "unix:///" + std::string(200, 'x'), "path"},
                             {"RedisWithoutHost", "redis://", "host"},
                             {"RedisWithPortOnly", "redis://:6379", "host"},
                             {"RedisWithoutPort", "redis://127.0.0.1:", "port"},
                             {"RedisPortNotANumber", "redis://127.0.0.1:abc", "port"},
                             {"RedisPortWithTail", "redis://127.0.0.1:6379x", "port"},
                             {"RedisPortWithBlank", "redis://127.0.0.1: 6379", "port"},
                             {"RedisPortWithSign", "redis://127.0.0.1:+6379", "port"},
                             {"RedisPortZero", "redis://127.0.0.1:0", "port"},
                             {"RedisPortNegative", "redis://127.0.0.1:-1", "port"},
                             {"RedisPortTooLarge", "redis://127.0.0.1:65536", "port"},
                             {"RedisPortFarTooLarge", "redis://127.0.0.1:18446744073709558000", "port"},
                             {"RedisPortWithDatabase", "redis://127.0.0.1:6379/0", "port"},
                             {"RedisUserAlone", "redis://user@127.0.0.1", "password"},
                             {"RedisLoginWithoutHost", "redis://user:password@", "host"},
                             {"SentinelNothing", "sentinel://", "service"},
                             {"SentinelWithoutService", "sentinel://127.0.0.1:26379", "service"},
                             {"SentinelEmptyService", "sentinel://127.0.0.1:26379/", "service"},
                             {"SentinelWithoutHosts", "sentinel:///service", "host"},
                             {"SentinelWithoutPort", "sentinel://127.0.0.1/service", "port"},
                             {"SentinelEmptyPort", "sentinel://127.0.0.1:/service", "port"},
                             {"SentinelBadPort", "sentinel://127.0.0.1:x/service", "port"},
                             {"SentinelPortTooLarge", "sentinel://127.0.0.1:65536/service", "port"},
                             {"SentinelEmptyFirst", "sentinel://,127.0.0.1:26379/service", "host"},
                             {"SentinelEmptyLast", "sentinel://127.0.0.1:26379,/service", "host"},
                             {"SentinelBadSecond", "sentinel://127.0.0.1:26379,127.0.0.1:y/service", "port"},
                         }),
                         label_of);

TEST(StoreNameTest, TheEmptyNameIsRefused) {
    EXPECT_EQ(ox_mom_client_create(""), nullptr);
    EXPECT_STRNE(ox_mom_last_error(), "");
}

// Whatever is forgotten of a name, or in its place.
TEST(StoreNameTest, APasswordIsNotRepeatedInAMessage) {
    for (const char *name : {"redis://user:s3cret@127.0.0.1:none",
                             "redis://user:s3cret@127.0.0.1/0",
                             "redis://user:s3cret@",
                             "redis://user:s3cret",
                             "redis://user:s3cret:6379",
                             "redis://user:s3cret%40127.0.0.1:6379",
                             "redis://s3cret@127.0.0.1",
                             "redis://user:%s3cret@127.0.0.1",
                             "redis://:s3cret@127.0.0.1:none",
                             "redis://user:s3@cret@127.0.0.1:none",
                             "redis:/user:s3cret@127.0.0.1",
                             "redis:user:s3cret@127.0.0.1",
                             "redis//user:s3cret@127.0.0.1",
                             "user:s3cret@127.0.0.1:6379",
                             "s3cret@127.0.0.1",
                             "user:s3cret",
                             "http://user:s3cret@127.0.0.1",
                             "unix://user:s3cret@/socket",
                             "unix://s3cret@socket",
                             "sentinel://user:s3cret@127.0.0.1:26379/service",
                             "sentinel://user:s3cret@127.0.0.1:26379",
                             "sentinel://s3cret@127.0.0.1:26379/service",
                             "sentinel://127.0.0.1:26379,user:s3cret@127.0.0.1:1/service",
                             "sentinel://user:s3cret@127.0.0.1:26379/service/0"}) {
        EXPECT_EQ(ox_mom_client_create(name), nullptr) << name;
        const std::string why = ox_mom_last_error();
        EXPECT_EQ(why.find("cret"), std::string::npos) << why;
        EXPECT_NE(why.find(": "), std::string::npos) << why;
    }
}

TEST(StoreNameTest, EveryFormIsUnderstoodBeforeAnythingIsConnected) {
    for (const char *name :
         {"mem:", "mem:some name", "unix:///no/such/socket", "redis://127.0.0.1", "redis://127.0.0.1:1",
          "redis://a-host.example:65535", "redis://user:password@127.0.0.1", "redis://user:p@ss:w/rd@127.0.0.1:6379",
          "sentinel://127.0.0.1:26379/service", "sentinel://a.example:1,b.example:65535,127.0.0.1:3/my-service"}) {
        const ClientPtr client(ox_mom_client_create(name));
        EXPECT_NE(client, nullptr) << name << ": " << ox_mom_last_error();
    }
}

class DefaultStoreTest : public testing::Test {
protected:
    void SetUp() override { unsetenv("OX_MOM_STORE"); }
    void TearDown() override { unsetenv("OX_MOM_STORE"); }

    // Whether a client of the default store sees what a client of the named one writes.
    static bool default_store_is(const std::string &name) {
        const ClientPtr writer = connect_client(name, {kGlobalDb});
        const Single<CapGlbState> state(true);
        EXPECT_EQ(ox_mom_set_sync(writer.get(), kGlobalDb, state.message()), 0);
        const ClientPtr reader(ox_mom_client_create(nullptr));
        if (reader == nullptr || ox_mom_client_connect_sync(reader.get(), kGlobalDb) != 0) {
            return false;
        }
        ProtobufCMessage *read = ox_mom_get_sync(reader.get(), kGlobalDb, state.message(), nullptr);
        ox_mom_ox_obj_free(read);
        EXPECT_EQ(ox_mom_del_sync(writer.get(), kGlobalDb, state.message()), 0);
        return read != nullptr;
    }
};

TEST_F(DefaultStoreTest, IsTheUnnamedEmbeddedOne) {
    EXPECT_TRUE(default_store_is("mem:"));
    EXPECT_FALSE(default_store_is("mem:another"));
}

TEST_F(DefaultStoreTest, IsNamedByTheEnvironment) {
    setenv("OX_MOM_STORE", "mem:from-the-environment", 1);
    EXPECT_TRUE(default_store_is("mem:from-the-environment"));
    EXPECT_FALSE(default_store_is("mem:"));
}

TEST_F(DefaultStoreTest, IsNeverGuessedFromAMalformedName) {
    setenv("OX_MOM_STORE", "nonsense://", 1);
    EXPECT_EQ(ox_mom_client_create(nullptr), nullptr);
    EXPECT_NE(std::string(ox_mom_last_error()).find("nonsense"), std::string::npos) << ox_mom_last_error();
}

TEST_F(DefaultStoreTest, AGivenNameGoesBeforeTheEnvironment) {
    setenv("OX_MOM_STORE", "nonsense://", 1);
    const ClientPtr client(ox_mom_client_create("mem:"));
    EXPECT_NE(client, nullptr);
}

TEST(EmbeddedStoreTest, IsSharedByNameWithinTheProcess) {
    const ClientPtr writer = connect_client("mem:shared", {kGlobalDb});
    const ClientPtr reader = connect_client("mem:shared", {kGlobalDb});
    const ClientPtr stranger = connect_client("mem:share", {kGlobalDb});
    const Single<CapGlbState> state(true);
    ASSERT_EQ(ox_mom_set_sync(writer.get(), kGlobalDb, state.message()), 0);
    ProtobufCMessage *read = ox_mom_get_sync(reader.get(), kGlobalDb, state.message(), nullptr);
    EXPECT_NE(read, nullptr);
    ox_mom_ox_obj_free(read);
    EXPECT_EQ(ox_mom_get_sync(stranger.get(), kGlobalDb, state.message(), nullptr), nullptr);
}

TEST(EmbeddedStoreTest, KeepsItsDataWithoutClients) {
    const Single<CapGlbState> state(true);
    ASSERT_EQ(ox_mom_set_sync(connect_client("mem:kept", {kGlobalDb}).get(), kGlobalDb, state.message()), 0);
    const ClientPtr reader = connect_client("mem:kept", {kGlobalDb});
    ProtobufCMessage *read = ox_mom_get_sync(reader.get(), kGlobalDb, state.message(), nullptr);
    EXPECT_NE(read, nullptr);
    ox_mom_ox_obj_free(read);
}

}  // namespace
}  // namespace mom_test
