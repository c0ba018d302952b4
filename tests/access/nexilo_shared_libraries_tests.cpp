// The stand-in as the program loads it: two shared libraries, nexilo_zelm
// making the connections that nexilo10 uses and releases, the handle the
// only thing that passes between them; against calvex-sim over loopback.
#include "NetAccess.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

using Json = nlohmann::ordered_json;

namespace
{

// The password every simulated server here accepts; the refused-login case below shows that a
// different one, "wrong", gets NEXILO_RESULT_ACCESS_DENIED.
const char* const PASSWORD = "shared-libraries-password";

// Describes one server for SimProcess, with a single printer, a single preset and the UTF8_VERSION
// feature at "2". The tests read these values back through a handle to prove that the handle
// reaches this server and not another.
Json Server(const std::string& printer, const std::string& preset)
{
    return {{"address", "set by SimProcess"},
            {"name", "Shared Calvex"},
            {"login", {{"user", "admin"}, {"client", "JDF_client"}, {"password", PASSWORD}}},
            {"features", {{"UTF8_VERSION", "2"}}},
            {"printers", {{{"name", printer}, {"attributes", {{"printer-state", "idle"}}}}}},
            {"presets", {{{"name", preset}, {"attributes", {{"is public?", "yes"}}}}}}};
}

// The file that the dynamic linker loaded address's function from.
std::string LoadedFrom(const void* address)
{
    // dladdr reports the loaded object that contains address. A zero result or a missing file name
    // gives an empty string, so the caller's EXPECT_EQ fails with a readable mismatch instead of
    // crashing.
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    // Only the file name is kept. For "/opt/lib/libnexilo10.so", rfind finds the last slash and
    // substr yields "libnexilo10.so". With no slash, npos + 1 wraps to 0, so the whole path is
    // kept.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

// A function that ends up defined in the other library, or linked straight into the test binary,
// reports a different file and fails here.
TEST(SharedLibrariesTest, EachOperationComesFromItsOwnLibrary)
{
    struct Case
    {
        const void* operation;
        const char* library;
    };
    // The function addresses are cast to const void* because dladdr takes an address of any kind.
    const Case cases[] = {
        {reinterpret_cast<const void*>(&ZELM_connect3), "libnexilo_zelm.so"},
        {reinterpret_cast<const void*>(&RESMAN_openSession), "libnexilo_zelm.so"},
        {reinterpret_cast<const void*>(&INIT_disconnect), "libnexilo10.so"},
        {reinterpret_cast<const void*>(&LP_openSession), "libnexilo10.so"},
        {reinterpret_cast<const void*>(&DISCOV_getCalvexList), "libnexilo10.so"},
        {reinterpret_cast<const void*>(&nexilo_free), "libnexilo10.so"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadedFrom(c.operation), c.library);
}

// The handle that Login returns goes through calls from both libraries. This test expects each of
// those calls to see the same connection state.
TEST(SharedLibrariesTest, AConnectionOfOneLibraryIsUsedAndReleasedByTheOther)
{
    SimProcess sim(Json::array({Server("Office", "Booklet")}));
    ASSERT_TRUE(sim.Ready());
    NexiloHandle handle = nullptr;
    ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, handle), NEXILO_RESULT_OK);
    int32_t code = -1;

    EXPECT_EQ(INIT_handleIsValid(handle, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_OK);
    char** names = nullptr;
    char** values = nullptr;
    int32_t count = 0;
    // Unlike the other calls, this one takes the handle's address. It allocates both arrays and
    // their strings, and the caller frees each entry first and then the arrays.
    ASSERT_EQ(FEAT_getFeatureList(&handle, &names, &values, &count, nullptr), NEXILO_RESULT_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "UTF8_VERSION");
    EXPECT_STREQ(values[0], "2");
    nexilo_free(names[0]);
    nexilo_free(values[0]);
    nexilo_free(names);
    nexilo_free(values);
    EXPECT_EQ(ListPrinters(handle, true, code), std::vector<std::string>{"Office"});
    EXPECT_EQ(code, NEXILO_RESULT_OK);
    EXPECT_EQ(ListPresets(handle, code), std::vector<std::string>{"Booklet"});
    EXPECT_EQ(code, NEXILO_RESULT_OK);

    // A shutdown leaves the handle registered while its server stops answering. INIT_serverIsReady
    // then reports CONNECTION_FAILED, but INIT_disconnect still accepts the handle and releases
    // it.
    EXPECT_EQ(ZELM_nexiloShutdown(handle, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_CONNECTION_FAILED);
    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);

    // Released in nexilo10, and so for nexilo_zelm too.
    EXPECT_EQ(INIT_handleIsValid(handle, nullptr), NEXILO_RESULT_INVALID_HANDLE);
    // A second release, through either library, is refused rather than repeated.
    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_INVALID_HANDLE);
    EXPECT_EQ(ZELM_nexiloShutdown(handle, nullptr), NEXILO_RESULT_INVALID_HANDLE);
    NexiloResmanSession resources = nullptr;
    // On an invalid handle no session is handed out, and the out parameter stays nullptr.
    EXPECT_EQ(RESMAN_openSession(handle, &resources, nullptr), NEXILO_RESULT_INVALID_HANDLE);
    EXPECT_EQ(resources, nullptr);
}

// Two handles to two servers are checked for independence, and the first server is checked to
// accept a new login after its handle is released.
TEST(SharedLibrariesTest, ConnectionsStayApartAndAReleasedOneServesTheNextLogin)
{
    SimProcess sim(Json::array({Server("Office", "Booklet"), Server("Proof", "Flyer")}));
    ASSERT_TRUE(sim.Ready());
    NexiloHandle first = nullptr;
    NexiloHandle second = nullptr;
    ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, first), NEXILO_RESULT_OK);
    ASSERT_EQ(Login(sim.Address(1), "admin", "JDF_client", PASSWORD, second), NEXILO_RESULT_OK);
    // Distinct handles are required, or the later checks could not tell the two servers apart.
    ASSERT_NE(first, second);
    int32_t code = -1;

    EXPECT_EQ(INIT_disconnect(first, nullptr), NEXILO_RESULT_OK);
    // Releasing the first handle must leave the second connection working; its preset "Flyer"
    // proves that it still reaches server 1.
    EXPECT_EQ(ListPresets(second, code), std::vector<std::string>{"Flyer"});
    EXPECT_EQ(INIT_handleIsValid(first, nullptr), NEXILO_RESULT_INVALID_HANDLE);

    // A refused login hands out nothing and keeps no connection live.
    NexiloHandle refused = nullptr;
    EXPECT_EQ(Login(sim.Address(0), "admin", "JDF_client", "wrong", refused),
              NEXILO_RESULT_ACCESS_DENIED);
    EXPECT_EQ(refused, nullptr);

    NexiloHandle third = nullptr;
    // After a refused login, a new one to the same server succeeds, so neither the released
    // connection nor the refused attempt blocks it.
    ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, third), NEXILO_RESULT_OK);
    EXPECT_EQ(ListPrinters(third, false, code), std::vector<std::string>{"Office"});
    // Each handle still lists only its own server's printer: third gets "Office" and second gets
    // "Proof".
    EXPECT_EQ(ListPrinters(second, false, code), std::vector<std::string>{"Proof"});
    EXPECT_EQ(INIT_disconnect(third, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_disconnect(second, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_handleIsValid(second, nullptr), NEXILO_RESULT_INVALID_HANDLE);
}
