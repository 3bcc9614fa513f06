/*
 * Pins how the path methods append fixed parts to configured folders, on a record filled by hand
 * so that no defaults take part.
 */
#include <gtest/gtest.h>

#include "config/paths_section.h"

namespace tovrik::config {
namespace {

TEST(BuildConfig, DerivedPaths) {
  BuildConfig p;
  p.Sysconfdir = "@SYSCONFDIR@";
  p.Cachedir = "@CACHEDIR@";
  p.Datadir = "@DATADIR@";
  p.DLOverlaydir = "@DLOVERLAYDIR@";
  p.DLProvisiondir = "@DLPROVISIONDIR@";
  EXPECT_EQ(p.NodesConf(), "@SYSCONFDIR@/tovrik/nodes.conf");
  EXPECT_EQ(p.AuthenticationConf(), "@SYSCONFDIR@/tovrik/auth.conf");
  EXPECT_EQ(p.OciBlobCachedir(), "@CACHEDIR@/tovrik");
  EXPECT_EQ(p.SiteOverlaydir(), "@DLOVERLAYDIR@");
  EXPECT_EQ(p.DistributionOverlaydir(), "@DATADIR@/tovrik/overlays");
  EXPECT_EQ(p.OverlayProvisiondir(), "@DLPROVISIONDIR@/overlays");

  // The trailing slash must not be doubled in the result.
  p.Sysconfdir = "/etc/";
  EXPECT_EQ(p.NodesConf(), "/etc/tovrik/nodes.conf");
  EXPECT_EQ(p.AuthenticationConf(), "/etc/tovrik/auth.conf");
  // An empty folder gives a relative path, with no leading slash.
  p.Sysconfdir = "";
  EXPECT_EQ(p.NodesConf(), "tovrik/nodes.conf");
  p.DLProvisiondir = "";
  EXPECT_EQ(p.OverlayProvisiondir(), "overlays");
  p.DLOverlaydir = "/srv//overlays/";
  // Nothing is appended here, so the folder comes back unchanged, double and trailing slashes
  // included.
  EXPECT_EQ(p.SiteOverlaydir(), "/srv//overlays/");
  p.Cachedir = "/var/cache/../cache/";
  // Joining also resolves "..", so "/var/cache/../cache/" shrinks to "/var/cache".
  EXPECT_EQ(p.OciBlobCachedir(), "/var/cache/tovrik");
}

}  // namespace
}  // namespace tovrik::config
