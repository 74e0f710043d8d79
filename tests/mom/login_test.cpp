// Servers that ask who comes.
#include "mom_test.h"

#include <thread>

namespace mom_test {
namespace {

class LoginTest : public ServerTest {
protected:
    RedisOptions server_options() const override {
        RedisOptions options;
        options.tcp = true;
        options.password = "main-secret";
        options.arguments = {"--requirepass", "main-secret", "--user", "app",  "on",
                             ">app:secret@1", "~*",          "&*",     "+@all"};
        return options;
    }

    std::string as_user(const std::string &login) { return "redis://" + login + "@127.0.0.1:" + port(); }
    std::string port() { return std::to_string(server().port()); }

    static int refused_logins(RedisConnection &raw) {
        const std::string counts = raw.text({"INFO", "commandstats"});
        const size_t line = counts.find("cmdstat_auth:");
        const size_t failed = counts.find("failed_calls=", line);
        return line == std::string::npos ? 0 : std::stoi(counts.substr(failed + sizeof "failed_calls=" - 1));
    }

    static int32_t connect_status(const std::string &name) {
        const ClientPtr client(ox_mom_client_create(name.c_str()));
        return client == nullptr ? OX_MOM_E_STORE : ox_mom_client_connect_sync(client.get(), kGlobalDb);
    }
};
INSTANTIATE_OVER_SERVERS(LoginTest);

TEST_P(LoginTest, TheRightPasswordOpens) {
    for (const std::string &login : {std::string("default:main-secret"), std::string("app:app:secret@1")}) {
        const ClientPtr client = test_support::connect_client(as_user(login), {kCardDb, kGlobalDb});
        EXPECT_EQ(put_int(client, "/a", 1), 0);
        EXPECT_EQ(follow<CapTable>(client), 0);
        EXPECT_EQ(put_int(client, "/a", 2), 0);
        EXPECT_TRUE(settle(client, client));
        EXPECT_EQ(slot().commands(), (std::vector<int32_t>{29, 4}));
        slot().events.clear();
    }
}

TEST_P(LoginTest, AWrongOrMissingPasswordIsRefused) {
    EXPECT_EQ(connect_status(as_user("default:wr0ng")), OX_MOM_E_REFUSED);
    EXPECT_EQ(std::string(ox_mom_last_error()).find("wr0ng"), std::string::npos) << ox_mom_last_error();
    EXPECT_EQ(connect_status(as_user("nobody:main-secret")), OX_MOM_E_REFUSED);
    EXPECT_EQ(connect_status(as_user("app:main-secret")), OX_MOM_E_REFUSED);
    EXPECT_EQ(connect_status("redis://127.0.0.1:" + port()), OX_MOM_E_REFUSED);
}

TEST_P(LoginTest, ItLogsInAnewAfterALoss) {
    const ClientPtr client = test_support::connect_client(as_user("app:app:secret@1"), {kGlobalDb});
    ASSERT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, on_reconnect, nullptr), 0);
    ASSERT_EQ(follow_field(client, Cap("/a").message(), kInt), 0);
    server().restart(RedisServer::Data::kDropped);
    ASSERT_TRUE(pump_until(client, [] { return !recorder().reconnections.empty(); }));
    EXPECT_EQ(put_int(client, "/a", 1), 0);
}

TEST_P(LoginTest, APasswordThatChangedMeanwhileIsTriedAgainUntilItFits) {
    const ClientPtr client = test_support::connect_client(as_user("default:main-secret"), {kGlobalDb});
    ASSERT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, on_reconnect, nullptr), 0);
    RedisConnection raw = server().connection();
    raw.must({"CONFIG", "SET", "requirepass", "another"});
    raw.must({"CLIENT", "KILL", "TYPE", "normal"});
    raw.must({"CLIENT", "KILL", "TYPE", "pubsub"});
    // Several attempts, of two connections each.
    const Stopwatch watch;
    while (refused_logins(raw) < 4 && watch.elapsed() < kLongEnough) {
        ASSERT_GE(ox_mom_client_process(client.get(), 5), 0);
        EXPECT_EQ(error_of_read(client), OX_MOM_E_LOST);
    }
    EXPECT_TRUE(recorder().reconnections.empty());
    raw.must({"CONFIG", "SET", "requirepass", "main-secret"});
    ASSERT_TRUE(pump_until(client, [] { return !recorder().reconnections.empty(); }));
    EXPECT_EQ(put_int(client, "/a", 1), 0);
}

class OpenTcpTest : public ServerTest {
protected:
    RedisOptions server_options() const override {
        RedisOptions options;
        options.tcp = true;
        return options;
    }
};
INSTANTIATE_OVER_SERVERS(OpenTcpTest);

TEST_P(OpenTcpTest, WorksByAddressAndByName) {
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const std::string name = std::string("redis://") + host + ":" + std::to_string(server().port());
        const ClientPtr client = test_support::connect_client(name, {kGlobalDb});
        EXPECT_EQ(put_int(client, "/a", 1), 0);
        EXPECT_EQ(follow<CapTable>(client), 0);
    }
}

TEST_P(OpenTcpTest, ComesBackAfterAKill) {
    const ClientPtr client = connect();
    ASSERT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, on_reconnect, nullptr), 0);
    ASSERT_EQ(follow_field(client, Cap("/a").message(), kInt), 0);
    server().kill();
    EXPECT_EQ(put_int(client, "/a", 1), OX_MOM_E_LOST);
    server().start();
    ASSERT_TRUE(pump_until(client, [] { return !recorder().reconnections.empty(); }));
    EXPECT_EQ(put_int(client, "/a", 1), 0);
}

class LockedSocketTest : public ServerTest {
protected:
    RedisOptions server_options() const override {
        RedisOptions options;
        options.password = "main-secret";
        options.arguments = {"--requirepass", "main-secret"};
        return options;
    }
};
INSTANTIATE_OVER_SERVERS(LockedSocketTest);

TEST_P(LockedSocketTest, IsRefusedBecauseItsNameHasNoPlaceForAPassword) {
    const ClientPtr client(ox_mom_client_create(store().c_str()));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(ox_mom_client_connect_sync(client.get(), kGlobalDb), OX_MOM_E_REFUSED);
}

class NoLoginTest : public ServerTest {
protected:
    RedisOptions server_options() const override {
        RedisOptions options;
        options.tcp = true;
        options.arguments = {"--rename-command", "AUTH", ""};
        return options;
    }
};
INSTANTIATE_OVER_SERVERS(NoLoginTest);

TEST_P(NoLoginTest, WhatTheServerRepeatsOfThePasswordIsNotPassedOn) {
    const std::string longer(200, 's');
    for (const std::string &password : {std::string("pass-word"), longer}) {
        const std::string name = "redis://some-user:" + password + "@127.0.0.1:" + std::to_string(server().port());
        const ClientPtr client(ox_mom_client_create(name.c_str()));
        EXPECT_EQ(ox_mom_client_connect_sync(client.get(), kGlobalDb), OX_MOM_E_REFUSED);
        const std::string why = ox_mom_last_error();
        EXPECT_NE(why.find("unknown command"), std::string::npos) << why;
        EXPECT_NE(why.find("AUTH"), std::string::npos) << why;
        EXPECT_EQ(why.find("some-user"), std::string::npos) << why;
        EXPECT_EQ(why.find(password.substr(0, 9)), std::string::npos) << why;
    }
}

// May follow the notifications of one type, and those of its records.
class FewChannelsTest : public ServerTest {
protected:
    RedisOptions server_options() const override {
        RedisOptions options;
        options.tcp = true;
        options.arguments = {"--user", "few", "on", ">secret", "~*", "resetchannels", "&mom:28:p_libpub.cap_table*",
                             "+@all"};
        return options;
    }
    std::string few() { return "redis://few:secret@127.0.0.1:" + std::to_string(server().port()); }
};
INSTANTIATE_OVER_SERVERS(FewChannelsTest);

TEST_P(FewChannelsTest, AreRefusedOneByOneAndTheRestWorks) {
    const ClientPtr client = test_support::connect_client(few(), {kGlobalDb});
    const ClientPtr writer = connect();
    ASSERT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, on_reconnect, nullptr), 0);
    ASSERT_EQ(follow<CapTable>(client, on_notification<0>), 0) << ox_mom_last_error();
    EXPECT_EQ(follow<CapFabTable>(client, on_notification<1>), OX_MOM_E_REFUSED);
    EXPECT_NE(std::string(ox_mom_last_error()).find("NOPERM"), std::string::npos) << ox_mom_last_error();
    EXPECT_EQ(follow_field(client, ByUrl<CapFabTable>("/a").message(), kInt, on_field<2>), OX_MOM_E_REFUSED);
    ASSERT_EQ(follow_field(client, Cap("/a").message(), kInt, on_field<3>), 0) << ox_mom_last_error();
    ASSERT_EQ(put_int(writer, "/a", 1), 0);
    ASSERT_EQ(put(writer, ByUrl<CapFabTable>("/a").message(), {kInt}), 0);
    ASSERT_TRUE(pump_until(client, [] { return slot(0).events.size() == 2 && slot(3).events.size() == 1; }));
    EXPECT_EQ(stored_int(client, "/a"), 1);
    EXPECT_TRUE(slot(1).events.empty());
    EXPECT_TRUE(slot(2).events.empty());
    EXPECT_TRUE(recorder().reconnections.empty());
}

TEST_P(FewChannelsTest, AreTakenAwayOneByOneAndTheRestIsBackAfterALoss) {
    const ClientPtr client = test_support::connect_client(few(), {kGlobalDb});
    ASSERT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, on_reconnect, nullptr), 0);
    ASSERT_EQ(follow_field(client, Cap("/a").message(), kInt, on_field<0>), 0);
    ASSERT_EQ(follow_field(client, Cap("/b").message(), kInt, on_field<1>), 0);
    RedisConnection raw = server().connection();
    raw.must({"ACL", "SETUSER", "few", "resetchannels", "&mom:28:p_libpub.cap_table:/b"});
    raw.must({"CLIENT", "KILL", "TYPE", "pubsub"});
    ASSERT_TRUE(pump_until(client, [] { return !recorder().reconnections.empty(); }));
    const ClientPtr writer = connect();
    ASSERT_EQ(put_int(writer, "/a", 1), 0);
    ASSERT_EQ(put_int(writer, "/b", 1), 0);
    ASSERT_TRUE(pump_until(client, [] { return slot(1).count(OX_MOM_CMD_DELIVERED) == 1; }));
    EXPECT_EQ(slot(0).count(OX_MOM_CMD_DELIVERED), 0);
    EXPECT_EQ(recorder().reconnections.size(), 1u);
}

// Servers tell who asks for it that a database was emptied, by a command that not every user may give.
TEST_P(LoginTest, AUserWhoMayNotAskForRemovalsIsServedWithout) {
    server().connection().must({"ACL", "SETUSER", "few", "on", ">p", "~*", "&*", "+@all", "-client"});
    const ClientPtr client = test_support::connect_client(as_user("few:p"), {kGlobalDb});
    ASSERT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, on_reconnect, nullptr), 0);
    ASSERT_EQ(follow<CapTable>(client), 0);
    ASSERT_EQ(put_int(client, "/a", 1), 0);
    server().connection().must({"FLUSHALL"});
    ASSERT_EQ(put_int(client, "/b", 1), 0);
    ASSERT_TRUE(settle(client, client));
    EXPECT_EQ(slot().commands(), (std::vector<int32_t>{29, 4, 4}));
    EXPECT_TRUE(recorder().reconnections.empty());
}

}  // namespace
}  // namespace mom_test
