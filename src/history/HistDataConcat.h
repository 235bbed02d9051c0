// Two histories of one device presented as one, without copying records:
// the joining views, ConcatHistData that chooses and stacks them, and
// CombineHistDataBlobs that joins an older history blob with a newer one.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "history/HistData.h"

/// B's segments behind A's. Device and points are A's.
HistData *CreateHistDataCatSeg(RefHolder<HistData> a, RefHolder<HistData> b);
/// A's last segment lengthened by records firstRecordOfB ... end of B's
/// segment segmentOfB; null when that first record is not in the segment
/// or A has no segment. The joined segment has a point when both parts have
/// it; its spacing is A's.
HistData *CreateHistDataCatExt(RefHolder<HistData> a, RefHolder<HistData> b, int32_t segmentOfB,
                               int32_t firstRecordOfB);
/// The records of data from first to last (inclusive); data must outlive it.
HistData *CreateHistDataHix(const HistData *data, HistRecordPos first, HistRecordPos last);
/// data re-indexed onto a copy of points: the n-th point of a name in the
/// list is data's n-th point of that name (exact names); one that data
/// lacks has no values and HasPoint false. data must outlive the view.
HistData *CreateHistDataPointsList(const HistData *data, const QNPointDefList *points);

/// first followed by what second holds after first's end, both mapped onto
/// one point list when theirs differ (first's points, then those of second
/// that first lacks; a repeated name keeps a point for each of its columns). Null for another device or a second
/// that does not end later than first. The result refers to, without owning,
/// both arguments.
HistData *ConcatHistData(const HistData *first, const HistData *second);

/// Takes over both blobs (each is returned or freed) and returns the older
/// history up to the newer's start followed by the newer, as a new blob
/// owned by the caller; never null. A null or empty side gives the other
/// blob unchanged (two nulls the empty blob); when the two cannot be joined
/// (another device, or the newer ends no later than the older's cut) or the
/// joined history does not fit one blob, the newer blob is returned.
Blob *CombineHistDataBlobs(Blob *older, Blob *newer);
