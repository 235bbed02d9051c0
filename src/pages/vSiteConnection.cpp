/*
 * Fills, reads and writes the settings for reaching one controller, either at a host and port or
 * through the cloud. Each setter overwrites the whole object, so a connection can be switched from
 * one way to the other with nothing left over. Read opens the nested record and hands it to
 * ReadRecord, whose field order must stay that of Write.
 */
#include "pages/vSiteConnection.h"

#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "pages/CountedText.h"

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
  pStreamReader record(&parent);
  ReadRecord(record);
}

void vSiteConnection::ReadRecord(pStreamReader &record) {
  *this = vSiteConnection();
  GetCountedText(record, name);
  GetCountedText(record, password);
  GetCountedText(record, host);
  record.GetInt32(&port);
  GetCountedText(record, cloudName);
  record.GetByte(&viaCloud);
  // viaCloud has to be read by now, because an older record derives kind from it: version 100 with
  // viaCloud 1 gives kind 1, while version 101 gives the stored number, such as 3.
  if (record.Version() >= 101)
    record.GetInt32(&kind);
  else
    kind = viaCloud ? 1 : 0;
}

void vSiteConnection::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  PutCountedText(record, name);
  PutCountedText(record, password);
  PutCountedText(record, host);
  record.PutInt32(port);
  PutCountedText(record, cloudName);
  record.PutByte(viaCloud);
  record.PutInt32(kind);
}
