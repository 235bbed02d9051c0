#include "compiler/qnProgParent.h"

#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(qnProgParent, AnswersTheConnectionOfAControllerOfTheOpenProject) {
  qnProgParentImpl parent;
  ProgConnection out;
  std::strcpy(out.Host, "untouched");
  theProjectMgr.reset();
  EXPECT_FALSE(parent.GetControllerConnection("Remote", out));

  theProjectMgr.reset(CreateProjectMgr());
  RefHolder<ControllerDef> remote = CreateControllerDef(kControllerESP, false, "Remote");
  ControllerConnection connection = remote->GetConnection();
  std::strcpy(connection.Host, "10.1.2.3");
  connection.Port = 5002;
  std::strcpy(connection.Password, "pw");
  connection.CloudConnect = 1;
  std::strcpy(connection.ConnectName, "remote-1");
  remote->SetConnection(connection);
  theProjectMgr->AddController(remote);

  EXPECT_FALSE(parent.GetControllerConnection("remote", out));
  EXPECT_FALSE(parent.GetControllerConnection(nullptr, out));
  EXPECT_STREQ(out.Host, "untouched");
  ASSERT_TRUE(parent.GetControllerConnection("Remote", out));
  EXPECT_STREQ(out.Host, "10.1.2.3");
  EXPECT_EQ(out.Port, 5002);
  EXPECT_STREQ(out.Password, "pw");
  EXPECT_EQ(out.CloudConnect, 1);
  EXPECT_STREQ(out.ConnectName, "remote-1");
  EXPECT_EQ(out.ConnectionMode, 3);
  theProjectMgr.reset();
}
