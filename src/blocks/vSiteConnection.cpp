/*
 * Keeps the settings for reaching a site either directly by host and port or through the cloud by
 * name, and moves them to and from a versioned record. SetDirect and SetCloud each reset the
 * fields of the other route, so only one stays filled in. Read must take the fields in the order
 * in which Write puts them.
 */
#include "blocks/vSiteConnection.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

void vSiteConnection::SetDirect(const char *nameText, const char *hostText, int32_t portValue,
                                const char *passwordText, int32_t kindValue) {
  SafeStrCopy(name, nameText, kNameSize);
  SafeStrCopy(host, hostText, kHostSize);
  port = portValue;
  SafeStrCopy(password, passwordText, kPasswordSize);
  kind = kindValue;
  cloudName[0] = 0;
  viaCloud = 0;
}

void vSiteConnection::SetCloud(const char *nameText, const char *cloudNameText, const char *passwordText,
                               int32_t kindValue) {
  SafeStrCopy(name, nameText, kNameSize);
  SafeStrCopy(cloudName, cloudNameText, kCloudNameSize);
  SafeStrCopy(password, passwordText, kPasswordSize);
  kind = kindValue;
  host[0] = 0;
  port = kDefaultPort;
  viaCloud = 1;
}

void vSiteConnection::Read(pStreamReader &parent) {
  *this = vSiteConnection();
  pStreamReader record(&parent);
  record.GetString(name, kNameSize);
  record.GetString(password, kPasswordSize);
  record.GetString(host, kHostSize);
  record.GetInt32(&port);
  record.GetString(cloudName, kCloudNameSize);
  record.GetByte(&viaCloud);
  // Records before 101 hold no kind, so it follows from the route: viaCloud 1 gives kind 1,
  // viaCloud 0 gives kind 0.
  if (record.Version() >= 101)
    record.GetInt32(&kind);
  else
    kind = viaCloud ? 1 : 0;
}

void vSiteConnection::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutString(name);
  record.PutString(password);
  record.PutString(host);
  record.PutInt32(port);
  record.PutString(cloudName);
  record.PutByte(viaCloud);
  record.PutInt32(kind);
}
