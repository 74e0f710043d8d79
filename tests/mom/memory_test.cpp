// Running out of memory, at each allocation in turn: every call says so, and the client and the store stay whole.
#include "allocations.h"
#include "mom_test.h"
#include "proxy.h"

#include <thread>

#include "mom/client/attachment.h"

#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace mom_test {
namespace {

using test_support::an_allocation_failed;
using test_support::FailingAllocations;
using test_support::UncountedAllocations;
using Length = FailingAllocations::Length;

constexpr int kMostAllocations = 2000;  // of one call; more means that it never ends

class MemoryTest : public StoreTest {
protected:
    // The allocations of which each fails in turn: all, unless some are left to other threads.
    struct Turns {
        int first = 1;
        int step = 1;
    };

    // Calls prepare(), then the call with its 1st, 2nd, 3rd … allocation failing, then check(), until one call makes
    // fewer allocations than that.
    static void fail_each_allocation(const std::function<void()> &prepare, const std::function<int32_t()> &call,
                                     const std::function<void(int32_t)> &check, Turns turns = {1, 1}) {
        for (const Length length : {Length::kOnce, Length::kFromThenOn}) {
            int nth = turns.first - turns.step;
            do {
                nth += turns.step;
                ASSERT_LT(nth, kMostAllocations);
                prepare();
                int32_t status = 0;
                {
                    const FailingAllocations failing(nth, length);
                    status = call();
                }
                SCOPED_TRACE("allocation " + std::to_string(nth) + (length == Length::kOnce ? "" : " and on") +
                             ", which returned " + std::to_string(status));
                const bool cut = status == OX_MOM_E_LOST && !GetParam().program.empty();
                EXPECT_TRUE(status == 0 || status == OX_MOM_E_MEMORY || cut) << ox_mom_strerror(status);
                EXPECT_TRUE(status == 0 || (an_allocation_failed() && *ox_mom_last_error() != '\0'))
                    << ox_mom_last_error();
                check(status);
            } while (an_allocation_failed() && !HasFailure());
            EXPECT_GT(nth, turns.first) << "no allocation to fail";
        }
    }

    // Until the client answers again: what ran out of memory may have cost the connection.
    static bool recovers(const ClientPtr &client) {
        const Stopwatch watch;
        while (error_of_read(client) != 0) {
            if (watch.elapsed() > kLongEnough || ox_mom_client_process(client.get(), 5) < 0) {
                return false;
            }
        }
        return true;
    }
};
INSTANTIATE_OVER_STORES(MemoryTest);

int32_t safely_record(MomClient *client, MomMsg *msg) {
    const UncountedAllocations not_the_clients;
    return on_notification<0>(client, msg);
}

int32_t safely_record_field(MomClient *client, MomMsg *msg, void *arg) {
    const UncountedAllocations not_the_clients;
    return on_field<1>(client, msg, arg);
}

TEST_P(MemoryTest, Create) {
    const std::string name = store();
    MomClient *client = nullptr;
    fail_each_allocation([] {},
                         [&] {
                             client = ox_mom_client_create(name.c_str());
                             return client == nullptr ? OX_MOM_E_MEMORY : 0;
                         },
                         [&](int32_t status) {
                             EXPECT_EQ(status == 0, client != nullptr);
                             EXPECT_TRUE(status == 0 || *ox_mom_last_error() != '\0');
                             ox_mom_client_destroy(client);
                         });
}

TEST_P(MemoryTest, CreateOfEveryOtherForm) {
    for (const char *name : {"redis://user:password@a-host-with-a-long-name.example:6379",
                             "sentinel://a-host-with-a-long-name.example:1,b:2,c:3/service"}) {
        MomClient *client = nullptr;
        fail_each_allocation([] {},
                             [&] {
                                 client = ox_mom_client_create(name);
                                 return client == nullptr ? OX_MOM_E_MEMORY : 0;
                             },
                             [&](int32_t) { ox_mom_client_destroy(client); });
    }
}

// As long as it lives, the process may have only so many descriptors.
class FewDescriptors {
public:
    explicit FewDescriptors(rlim_t number) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &before_), 0);
        const rlimit few{.rlim_cur = number, .rlim_max = before_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    }
    FewDescriptors(const FewDescriptors &) = delete;
    FewDescriptors &operator=(const FewDescriptors &) = delete;
    ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &before_); }

private:
    rlimit before_{};
};

TEST_P(MemoryTest, EverySmallNumberOfDescriptors) {
    const std::string name = store();
    // UBSan needs a descriptor when it sees a virtual call for the first time.
    ASSERT_EQ(put_int(connect(), "/a", 1), 0);
    int not_created = 0;
    int not_connected = 0;
    int32_t code = -1;
    for (rlim_t number = 0; code != 0; ++number) {
        ASSERT_LT(number, 100U);
        ClientPtr client;
        {
            const FewDescriptors few(number);
            client.reset(ox_mom_client_create(name.c_str()));
            code = client ? ox_mom_client_connect_sync(client.get(), kGlobalDb) : OX_MOM_E_MEMORY;
        }
        EXPECT_TRUE(code == 0 || *ox_mom_last_error() != '\0');
        if (!client) {
            ++not_created;
        } else if (code != 0) {
            ++not_connected;
            EXPECT_EQ(code, OX_MOM_E_CONNECT);
            EXPECT_EQ(ox_mom_client_connect_sync(client.get(), kGlobalDb), 0) << "once there is room";
            EXPECT_EQ(put_int(client, "/a", 1), 0);
        }
    }
    EXPECT_GE(not_created, 6) << "three that the process has, and three of the loop";
    // More, when numbers below those of the client's are taken: the next limit then gives it no more than the one
    // before.
    EXPECT_GE(not_connected, has_server() ? 2 : 0) << "the server's two connections";
    EXPECT_TRUE(has_server() || not_connected == 0);
}

TEST_P(MemoryTest, Attach) {
    ClientPtr client;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "a", 1), 1);
    int called = 0;
    const MomAttachment attachment{
        .on_ready = [](void *calls, uint32_t) { ++*static_cast<int *>(calls); }, .on_destroy = nullptr, .arg = &called};
    fail_each_allocation([&] { client = connect(); },
                         [&] { return ox_mom_attach(client.get(), ends[0], EPOLLIN, &attachment); },
                         [&](int32_t status) {
                             called = 0;
                             EXPECT_EQ(ox_mom_client_process(client.get(), 0), status == 0 ? 1 : 0);
                             EXPECT_EQ(called, status == 0 ? 1 : 0) << "whole or not";
                         });
    // To be told takes no memory, again and again: it would be tried without a pause.
    client = connect();
    ASSERT_EQ(ox_mom_attach(client.get(), ends[0], EPOLLIN, &attachment), 0);
    for (int time = 0; time < 3; ++time) {
        called = 0;
        const FailingAllocations none;
        EXPECT_EQ(ox_mom_client_process(client.get(), 0), 1);
        EXPECT_EQ(called, 1);
    }
    close(ends[0]);
    close(ends[1]);
}

TEST_P(MemoryTest, Connect) {
    ClientPtr client;
    const std::string name = store();
    fail_each_allocation([&] { client.reset(ox_mom_client_create(name.c_str())); },
                         [&] { return ox_mom_client_connect_sync(client.get(), kGlobalDb); },
                         [&](int32_t status) {
                             if (status != 0) {
                                 ASSERT_EQ(ox_mom_client_connect_sync(client.get(), kGlobalDb), 0);
                             }
                             EXPECT_EQ(put_int(client, "/a", 1), 0);
                         });
}

TEST_P(MemoryTest, Hmset) {
    ClientPtr client;
    const ClientPtr reader = connect();
    char text[] = "a text that is longer than what is kept without an allocation";
    Cap cap("/a/url/that/is/longer/than/what/is/kept/without/an/allocation", 2);
    cap.record.str_value = text;
    const Cap before(cap.record.index->url, 1);
    const int32_t fields[] = {kInt, kStr, kState};
    fail_each_allocation(
        [&] {
            client = connect();
            ASSERT_EQ(put(reader, before.message(), {kInt}), 0);
        },
        [&] { return ox_mom_hmset_sync(client.get(), kGlobalDb, cap.message(), fields, 3); },
        [&](int32_t status) {
            const HashResultPtr result = read(reader, cap.message());
            ASSERT_NE(result->record, nullptr);
            const bool written = as<CapTable>(result).int32_value == 2;
            EXPECT_EQ(written, as<CapTable>(result).str_value == std::string(text)) << "whole or not";
            EXPECT_TRUE(written || status != 0);
            ASSERT_EQ(del(reader, cap.message()), 0);
            ASSERT_TRUE(recovers(client));
        });
}

TEST_P(MemoryTest, Hgetall) {
    ClientPtr client = connect();
    char text[] = "a text that is longer than what is kept without an allocation";
    Cap cap("/a", 5);
    cap.record.str_value = text;
    ASSERT_EQ(put(client, cap.message(), {kInt, kStr, kState}), 0);
    HashResultPtr result;
    fail_each_allocation([&] { client = connect(); },
                         [&] {
                             result = read(client, cap.message());
                             return result == nullptr ? OX_MOM_E_MEMORY : result->error_code;
                         },
                         [&](int32_t status) {
                             if (status == 0) {
                                 ASSERT_NE(result->record, nullptr);
                                 EXPECT_EQ(as<CapTable>(result).int32_value, 5);
                                 EXPECT_STREQ(as<CapTable>(result).str_value, text);
                                 EXPECT_EQ(result->n_field_ids, 4u);
                             }
                             ASSERT_TRUE(recovers(client));
                         });
}

TEST_P(MemoryTest, GetAndSet) {
    ClientPtr client;
    const Single<CapGlbState> state(true);
    fail_each_allocation([&] { client = connect(); },
                         [&] { return ox_mom_set_sync(client.get(), kGlobalDb, state.message()); },
                         [&](int32_t) { ASSERT_TRUE(recovers(client)); });
    ASSERT_EQ(set<CapGlbState>(client, true), 0);
    ObjectPtr object;
    fail_each_allocation([&] { client = connect(); },
                         [&] {
                             int32_t error = 0;
                             object.reset(ox_mom_get_sync(client.get(), kGlobalDb, state.message(), &error));
                             return error;
                         },
                         [&](int32_t status) {
                             EXPECT_EQ(status == 0, object != nullptr);
                             ASSERT_TRUE(recovers(client));
                         });
}

TEST_P(MemoryTest, Del) {
    ClientPtr client;
    const ClientPtr writer = connect();
    const Cap cap("/a/url/that/is/longer/than/what/is/kept/without/an/allocation", 1);
    fail_each_allocation(
        [&] {
            client = connect();
            ASSERT_EQ(put(writer, cap.message(), {kInt}), 0);
        },
        [&] { return ox_mom_del_sync(client.get(), kGlobalDb, cap.message()); },
        [&](int32_t status) {
            const size_t left = stored_state<CapTable>(writer).size();
            const bool is_read = read(writer, cap.message())->record != nullptr;
            EXPECT_EQ(left, is_read ? 1u : 0u);
            EXPECT_TRUE(status != 0 || !is_read);
            ASSERT_TRUE(recovers(client));
        });
}

TEST_P(MemoryTest, Scan) {
    ClientPtr client = connect();
    for (const char *url : {"/a", "/b", "/c"}) {
        ASSERT_EQ(put_int(client, url, 1), 0);
    }
    const Cap request("");
    fail_each_allocation(
        [&] {
            client = connect();
            slot().events.clear();
        },
        [&] { return ox_mom_scan_sync(client.get(), kGlobalDb, request.message(), 0, safely_record, nullptr); },
        [&](int32_t status) {
            EXPECT_TRUE(status != 0 || slot().events.size() == 3u) << "success means all of them";
            ASSERT_TRUE(recovers(client));
        });
}

TEST_P(MemoryTest, Subscribe) {
    ClientPtr client;
    const ClientPtr writer = connect();
    const Cap request("");
    fail_each_allocation(
        [&] { client = connect(); },
        [&] { return ox_mom_subscribe(client.get(), kGlobalDb, request.message(), 0, safely_record, nullptr); },
        [&](int32_t status) {
            if (status != 0) {
                ASSERT_TRUE(recovers(client));
                ASSERT_EQ(follow<CapTable>(client, safely_record), 0);
            }
            slot().events.clear();
            ASSERT_EQ(put_int(writer, "/a", 1), 0);
            ASSERT_TRUE(settle(client, writer));
            EXPECT_EQ(slot().commands(), (std::vector<int32_t>{29, 4}));
        });
}

TEST_P(MemoryTest, SubscribeField) {
    ClientPtr client;
    const ClientPtr writer = connect();
    const Cap request("/a/url/that/is/longer/than/what/is/kept/without/an/allocation");
    const int32_t fields[] = {kInt, kBool};
    const MomFieldCb cbs[] = {safely_record_field, safely_record_field};
    fail_each_allocation(
        [&] { client = connect(); },
        [&] { return ox_mom_subscribe_field(client.get(), kGlobalDb, request.message(), 1, fields, cbs, nullptr, 2); },
        [&](int32_t status) {
            ASSERT_TRUE(recovers(client));
            slot(1).events.clear();
            ASSERT_EQ(put(writer, request.message(), {kInt, kBool}), 0);
            ASSERT_TRUE(settle(client, writer));
            EXPECT_EQ(slot(1).events.size(), status == 0 ? 2u : 0u) << "both or none";
        });
}

TEST_P(MemoryTest, AFailedSubscriptionLeavesTheOthersHeard) {
    ClientPtr client;
    const ClientPtr writer = connect();
    int value = 0;
    fail_each_allocation(
        [&] {
            client = connect();  // anew: one that has lost its connection often would pause for long
            ASSERT_EQ(follow_field(client, Cap("/followed").message(), kInt, safely_record_field), 0);
        },
        [&] { return follow_field(client, Cap("/b").message(), kInt, safely_record_field); },
        [&](int32_t) {
            const size_t before = slot(1).events.size();
            ASSERT_EQ(put_int(writer, "/followed", ++value), 0);
            // Sooner than a connection is found to be silent, and without another call that would mend
            // it.
            constexpr milliseconds kSoon(9000);
            EXPECT_TRUE(pump_until(
                client, [&] { return slot(1).events.size() > before; }, kSoon));
        });
}

// A follower that applies what it is told and loads afresh when told to.
class Follower {
public:
    explicit Follower(const ClientPtr &client) : client_(client) {
        recorder() = {};
        slot().hook = [this](MomClient *running, MomMsg *msg) {
            if (msg->cmd == OX_MOM_CMD_SUBSCRIBED) {
                state_ = stored_state(running, kGlobalDb, Cap("").message());
            } else {
                update(state_, slot().events.back());
            }
        };
        recorder().reconnect_hook = [this](MomClient *, int32_t) {
            // Lost again already: then this will be called again.
            const int32_t status = follow<CapTable>(client_, safely_record);
            EXPECT_TRUE(status == 0 || status == OX_MOM_E_LOST) << ox_mom_strerror(status);
        };
        const MomReconnectCb cb = [](MomClient *running, int32_t db, int32_t type) {
            const UncountedAllocations not_the_clients;
            return on_reconnect(running, db, type);
        };
        EXPECT_EQ(ox_mom_client_set_reconnect_cb(client.get(), kGlobalDb, cb, nullptr), 0);
        EXPECT_EQ(follow<CapTable>(client, safely_record), 0);
        EXPECT_TRUE(pump_until(client, [] { return slot().count(29) == 1; }));
    }

    bool ends_in(const State &state) {
        return pump_until(
            client_, [&] { return state_ == state; }, kLongEnough);
    }

private:
    const ClientPtr &client_;
    State state_;
};

TEST_P(MemoryTest, ProcessLosesNothingWithoutSayingSo) {
    ClientPtr client;
    std::unique_ptr<Follower> follower;
    const ClientPtr writer = connect();
    int32_t value = 0;
    fail_each_allocation(
        [&] {
            follower.reset();
            client = connect();
            follower = std::make_unique<Follower>(client);
            ASSERT_EQ(put_int(writer, "/a/url/that/is/longer/than/what/is/kept/without/an/allocation", ++value), 0);
            ASSERT_EQ(put_int(writer, "/b", ++value), 0);
            ASSERT_EQ(del(writer, Cap("/b").message()), 0);
            ASSERT_TRUE(readable(ox_mom_client_fd(client.get()), kLongEnough));
        },
        [&] {
            const int32_t made = ox_mom_client_process(client.get(), 0);
            return made < 0 ? made : 0;
        },
        [&](int32_t) {
            const State expected = stored_state<CapTable>(writer);
            EXPECT_TRUE(follower->ends_in(expected));
        });
}

TEST_P(MemoryTest, AWriteLosesNothingOfAFollowerWithoutSayingSo) {
    ClientPtr client;
    std::unique_ptr<Follower> follower;
    ClientPtr writer;
    int32_t value = 0;
    Cap cap("/a/url/that/is/longer/than/what/is/kept/without/an/allocation");
    fail_each_allocation(
        [&] {
            follower.reset();
            client = connect();
            writer = connect();  // a later write over a server takes no memory
            follower = std::make_unique<Follower>(client);
            cap.record.int32_value = ++value;
        },
        [&] { return ox_mom_hmset_sync(writer.get(), kGlobalDb, cap.message(), &kInt, 1); },
        [&](int32_t) {
            ASSERT_TRUE(recovers(writer));
            const State expected = stored_state<CapTable>(writer);
            EXPECT_TRUE(follower->ends_in(expected));
        });
}

TEST_P(MemoryTest, DestroyTakesNone) {
    const ClientPtr writer = connect();
    ClientPtr client = connect();
    ASSERT_EQ(follow<CapTable>(client, safely_record), 0);
    ASSERT_EQ(follow_field(client, Cap("/a").message(), kInt, safely_record_field), 0);
    ASSERT_EQ(put_int(writer, "/a", 1), 0);
    ASSERT_TRUE(readable(ox_mom_client_fd(client.get()), kLongEnough));
    {
        const FailingAllocations none;
        client.reset();
    }
    EXPECT_FALSE(an_allocation_failed());
    EXPECT_EQ(put_int(writer, "/a", 2), 0) << "nothing is left of it";
}

class TcpMemoryTest : public MemoryTest {
protected:
    RedisOptions server_options() const override {
        RedisOptions options;
        options.tcp = true;
        return options;
    }
};
INSTANTIATE_OVER_SERVERS(TcpMemoryTest);

TEST_P(TcpMemoryTest, ConnectByAddressNameOrSentinel) {
    RedisOptions options;
    options.program = GetParam().program;
    const std::string port = std::to_string(server().port());
    options.sentinel_config = "sentinel monitor service 127.0.0.1 " + port + " 1\n";
    const RedisServer sentinel(options);
    const std::string by_sentinel = "sentinel://127.0.0.1:" + std::to_string(sentinel.port()) + "/service";
    for (const std::string &name : {"redis://127.0.0.1:" + port, "redis://localhost:" + port, by_sentinel}) {
        ClientPtr client;
        fail_each_allocation([&] { client.reset(ox_mom_client_create(name.c_str())); },
                             [&] { return ox_mom_client_connect_sync(client.get(), kGlobalDb); },
                             [&](int32_t status) {
                                 if (status != 0) {
                                     ASSERT_EQ(ox_mom_client_connect_sync(client.get(), kGlobalDb), 0) << name;
                                 }
                                 EXPECT_EQ(put_int(client, "/a", 1), 0) << name;
                             });
    }
}

class ServerMemoryTest : public MemoryTest {
protected:
    // Until it is back, or memory has run out and nonetheless an attempt has been made: the first wake is the loss, the
    // next is the end of the pause.
    static int32_t reconnect(const ClientPtr &client) {
        int32_t status = 0;
        for (int wakes = 0; status >= 0 && recorder().reconnections.empty(); ++wakes) {
            if ((wakes >= 2 && an_allocation_failed()) || !readable(ox_mom_client_fd(client.get()), kLongEnough)) {
                break;
            }
            status = ox_mom_client_process(client.get(), 0);
        }
        return std::min(status, 0);
    }

    // overwrite() is done to what is stored before the follower comes (false), and while it is away (true).
    static void run_out_in_reconnections(
        Proxy &proxy, const State &expected, Turns turns, const std::function<void(bool)> &overwrite = [](bool) {}) {
        ClientPtr client;
        std::unique_ptr<Follower> follower;
        fail_each_allocation(
            [&] {
                follower.reset();
                overwrite(false);
                client = test_support::connect_client(proxy.store_name(), {kGlobalDb});
                follower = std::make_unique<Follower>(client);
                ASSERT_EQ(follow_field(client, Cap("/a").message(), kInt, safely_record_field), 0);
                proxy.cut();
                overwrite(true);
            },
            [&] { return reconnect(client); },
            [&](int32_t) {
                EXPECT_TRUE(
                    pump_until(client, [] { return !recorder().reconnections.empty() && !slot(1).events.empty(); }));
                EXPECT_TRUE(follower->ends_in(expected));
                EXPECT_LE(slot(1).events.size(), recorder().reconnections.size()) << "once for each reconnection";
            },
            turns);
    }
};
INSTANTIATE_OVER_SERVERS(ServerMemoryTest);

// Several at once: most of the time they pause between attempts.
TEST_P(ServerMemoryTest, AReconnectionIsTriedAgainUntilThereIsMemory) {
    constexpr int kAtOnce = 8;
    const ClientPtr writer = connect();
    ASSERT_EQ(put_int(writer, "/a", 1), 0);
    const State expected = stored_state<CapTable>(writer);
    std::vector<std::thread> threads;
    for (int first = 1; first <= kAtOnce; ++first) {
        threads.emplace_back([this, first, &expected] {
            Proxy proxy(server().socket_path());
            run_out_in_reconnections(proxy, expected, {.first = first, .step = kAtOnce});
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

// One record does not decode any more, for its follower and for that of its field.
TEST_P(ServerMemoryTest, SoIsOneThatFindsWhatDoesNotDecode) {
    constexpr int kAtOnce = 8;
    RedisOptions options;
    options.program = GetParam().program;
    std::vector<std::thread> threads;
    for (int first = 1; first <= kAtOnce; ++first) {
        threads.emplace_back([&options, first] {
            const RedisServer server(options);  // its own, because it is written to
            const ClientPtr writer = test_support::connect_client(server.store_name(), {kGlobalDb});
            Proxy proxy(server.socket_path());
            ASSERT_EQ(put_int(writer, "/b", 1), 0);
            const State expected = stored_state<CapTable>(writer);
            RedisConnection raw = server.connection();
            raw.must({"SELECT", std::to_string(kGlobalDb)});
            const auto overwrite = [&](bool is_away) {
                if (is_away) {
                    raw.must({"HSET", "p_libpub.cap_table:/a", "7", "\xff"});
                } else {
                    ASSERT_EQ(put_int(writer, "/a", 1), 0);
                }
            };
            run_out_in_reconnections(proxy, expected, {.first = first, .step = kAtOnce}, overwrite);
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
}

}  // namespace
}  // namespace mom_test
