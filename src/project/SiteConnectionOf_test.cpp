/*
 * Runs SiteConnectionOf over two controller types, each with cloud connect off and on, and
 * compares the fields of the record. The settings also carry a host address, yet the site must
 * come out with an empty host and the cloud flag set.
 */
#include "project/SiteConnectionOf.h"

#include "base/RefHolder.h"
#include "project/ControllerDef.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SiteConnectionOf, AProjectController) {
  const struct {
    int32_t kind;
    uint8_t cloudConnect;
  } cases[] = {{kControllerNetwork, 0}, {kControllerNetwork, 1}, {kControllerESP, 0}, {kControllerESP, 1}};
  for (const auto &c : cases) {
    RefHolder<ControllerDef> controller = CreateControllerDef(c.kind, false, "Boiler house");
    ControllerConnection settings;
    std::strcpy(settings.Password, "ctrl$$pw");
    std::strcpy(settings.ConnectName, "boiler-house-01");
    std::strcpy(settings.Host, "10.0.0.9");
    settings.CloudConnect = c.cloudConnect;
    controller->SetConnection(settings);
    const int32_t mode = controller->GetConnection().ConnectionMode;
    const vSiteConnection site = SiteConnectionOf(*controller);
    EXPECT_STREQ(site.name, "Boiler house");
    EXPECT_STREQ(site.password, "ctrl$$pw");
    EXPECT_STREQ(site.cloudName, "boiler-house-01");
    EXPECT_STREQ(site.host, "");
    EXPECT_EQ(site.port, 8150);
    EXPECT_EQ(site.viaCloud, 1);
    // The mode is read back from the controller, as the test sets none itself: a reported 0 must
    // give kind 1, and a reported 3 must stay 3.
    EXPECT_EQ(site.kind, mode == 0 || mode == 2 ? mode + 1 : mode) << c.kind << "/" << int{c.cloudConnect};
    EXPECT_TRUE(site.kind == 1 || site.kind == 3) << site.kind;
  }
}

} // namespace
