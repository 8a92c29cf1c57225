/*
 * Runs a DemoPortal on a loopback port and sends it the launch URL the program builds. Only the
 * path and query are reused, so the requests reach the local port. A valid IdentifyNo gets a 200
 * page with the OK button, and a tampered one gets a visible 403. The connection check is counted
 * separately from launches.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "DemoPortal.h"
#include "TovixUtil.h"
#include "cert/IdentityCode.h"
#include "host/PortalLaunch.h"
#include "util/BuildSettings.h"
#include "util/TextCodec.h"

namespace {

class DemoPortalTest : public ::testing::Test {
  protected:
    // Port 0 in the options plus bind_to_any_port gives each test a free port. The listener thread
    // starts only after binding, so m_port is valid before any request is sent.
    void SetUp() override {
        DemoPortalOptions options;
        options.port = 0;
        m_portal = std::make_unique<DemoPortal>(options);
        m_port = m_portal->Server().bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_portal->Server().listen_after_bind(); });
    }
    void TearDown() override {
        // Stop() must run before join(), since the listen thread only returns once the portal's
        // server is stopped.
        m_portal->Stop();
        m_thread.join();
    }
    // The path and query of a launch URL as the program builds it.
    static std::string Target(const std::u16string& launchUrl) {
        const std::string url = WideToAnsi(launchUrl);
        // Keeps everything from "/Tovix/" on and drops the configured scheme and host. If the URL
        // has no "/Tovix/", npos makes substr throw std::out_of_range.
        return url.substr(url.find("/Tovix/"));
    }

    std::unique_ptr<DemoPortal> m_portal;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace

TEST_F(DemoPortalTest, AcceptsTheProgramsLaunchAndRefusesAWrongIdentityCodeVisibly) {
    httplib::Client client("127.0.0.1", m_port);
    const std::string verifyNo = LaunchVerifyNo();
    TovixUtil util;
    const std::u16string identifyNo = util.GenerateIdentifyNo(
        BuildSettings::BusinessNumber, verifyNo, "1.0", "2", BuildSettings::HashKey("2"), "");

    const auto accepted = client.Get(Target(BuildLaunchUrl(Wide(verifyNo), identifyNo)).c_str());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_NE(accepted->body.find("id=\"btnOK\""), std::string::npos);

    std::u16string wrong = identifyNo;
    // Swapping between A and B guarantees the first character differs from the original.
    wrong[0] = wrong[0] == u'A' ? u'B' : u'A';
    const auto refused = client.Get(Target(BuildLaunchUrl(Wide(verifyNo), wrong)).c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_NE(refused->body.find("IdentifyNo 驗證失敗"), std::string::npos);

    const auto check = client.Get("/Tovix/Tovix?DurozUVCheckConnection=true");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 200);
    // Only the check request is counted here. The two launches appear in Launches() in the order
    // they were sent, with their accept results.
    EXPECT_EQ(m_portal->ConnectionChecks(), 1);
    ASSERT_EQ(m_portal->Launches().size(), 2U);
    EXPECT_TRUE(m_portal->Launches()[0].accepted);
    EXPECT_FALSE(m_portal->Launches()[1].accepted);
}
