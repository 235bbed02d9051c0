// AccountRecord: one cloud account's data as the accounts server keeps it
// (record 1238792). Version 102 carries the password only inside a
// scrambled frame; in the place where version 100 had the password in plain
// it carries a copy of the contact name.
//
// PstreamableTestClass: the list item (record 1999) of two accounts
// requests that no dialog sends; its formats stay as the server speaks them.
#pragma once

#include "base/FileTime.h"
#include "base/pStreamRecord.h"

#include <cstdint>

inline constexpr uint32_t kAccountRecordType = 1238792;
inline constexpr uint32_t kAccountRecordVersion = 102;

struct AccountRecord {
  char Account[64] = {};       ///< the account's e-mail address, its name on the server
  char Password[64] = {};
  char ContactName[64] = {};   ///< "Contact Name"
  char CompanyName[64] = {};   ///< "Company Name"
  char Address1[128] = {};
  char Address2[128] = {};
  char Address3[128] = {};
  char Telephone[32] = {};     ///< "Telephone #"
  char Text[512] = {};         ///< carried unchanged
  char NotifyAddresses[256] = {}; ///< comma-separated e-mail addresses
};

/// Writes the record nested in parent (version 102): the texts with the
/// contact name twice, the password with its terminator in a scrambled
/// frame as a blob, the notify addresses.
void WriteAccountRecord(pStreamW *parent, const AccountRecord &record);
/// Reads the nested record at the reader's position (its type is not
/// checked) into *record, every text cut to its field. Version 100 takes
/// the second text as the password; from 101 on the password comes from the
/// scrambled blob (empty when it does not unwrap); below 102 the notify
/// addresses become the support address.
void ReadAccountRecord(pStreamReader *parent, AccountRecord *record);

inline constexpr uint32_t kTestItemRecordType = 1999;
inline constexpr uint32_t kTestItemRecordVersion = 201;
/// 2000-01-01 00:00:00 UTC.
inline constexpr FILETIME kTestItemDefaultTime = 125911584000000000ULL;

struct PstreamableTestClass {
  char Name[64] = {};
  int32_t Value = 0;
  char Text[256] = {};
  char Name2[64] = {};
  FILETIME Time = kTestItemDefaultTime;
};

void WriteTestItem(pStreamW *parent, const PstreamableTestClass &item);
/// Reads the nested record at the reader's position; a record of another
/// type throws ToolsException "Unexpected PstreamableTestClassID %d".
void ReadTestItem(pStreamReader *parent, PstreamableTestClass *item);
