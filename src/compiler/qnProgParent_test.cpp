/*
 * Checks that connection lookups are answered from the project handed to the constructor, with the
 * global project manager playing no part. A helper builds a project with one ESP controller, and
 * the tests compare the copied fields.
 */
#include "compiler/qnProgParent.h"

#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

RefHolder<ProjectMgr> ProjectWithController(const char *name, const char *host) {
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerESP, false, name);
  // Starting from the controller's own connection keeps its values in the fields not assigned
  // below.
  ControllerConnection connection = controller->GetConnection();
  std::strcpy(connection.Host, host);
  connection.Port = 5002;
  std::strcpy(connection.Password, "pw");
  connection.CloudConnect = 1;
  std::strcpy(connection.ConnectName, "remote-1");
  controller->SetConnection(connection);
  project->AddController(controller);
  return project;
}

TEST(qnProgParent, AnswersTheConnectionOfAControllerOfItsProject) {
  ProgConnection out;
  // A marker text that the three failing lookups must leave in place.
  std::strcpy(out.Host, "untouched");
  qnProgParentImpl none{RefHolder<ProjectMgr>()};
  EXPECT_FALSE(none.GetControllerConnection("Remote", out));

  qnProgParentImpl parent(ProjectWithController("Remote", "10.1.2.3"));
  // Names are case-sensitive, so "remote" does not find "Remote".
  EXPECT_FALSE(parent.GetControllerConnection("remote", out));
  EXPECT_FALSE(parent.GetControllerConnection(nullptr, out));
  EXPECT_STREQ(out.Host, "untouched");
  ASSERT_TRUE(parent.GetControllerConnection("Remote", out));
  EXPECT_STREQ(out.Host, "10.1.2.3");
  EXPECT_EQ(out.Port, 5002);
  EXPECT_STREQ(out.Password, "pw");
  EXPECT_EQ(out.CloudConnect, 1);
  EXPECT_STREQ(out.ConnectName, "remote-1");
  // The helper never assigns this mode; with CloudConnect at 1 the ESP controller answers 3.
  EXPECT_EQ(out.ConnectionMode, 3);
}

TEST(qnProgParent, AnswersForItsOwnProjectWhateverTheProcessHolds) {
  qnProgParentImpl parent(ProjectWithController("Remote", "10.1.2.3"));
  ProgConnection out;
  // Another project opened meanwhile, then none: the compile still sees its own.
  theProjectMgr = ProjectWithController("Other", "10.9.9.9");
  EXPECT_FALSE(parent.GetControllerConnection("Other", out));
  ASSERT_TRUE(parent.GetControllerConnection("Remote", out));
  EXPECT_STREQ(out.Host, "10.1.2.3");
  theProjectMgr.reset();
  // Clearing the host keeps the first answer from passing as the second.
  std::strcpy(out.Host, "");
  ASSERT_TRUE(parent.GetControllerConnection("Remote", out));
  EXPECT_STREQ(out.Host, "10.1.2.3");
}

} // namespace
