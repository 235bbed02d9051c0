// The history builder: segments made of pieces, each piece a record range
// of one segment of an appended history.
#include "history/HistDataBuilder.h"

#include <deque>
#include <memory>
#include <string_view>
#include <utility>

namespace {

/// Records first ... last (inclusive) of one segment of source.
struct HDPiece {
  // Shares ownership, so an appended history lives as long as a piece refers to it. Records are
  // never copied into the builder.
  RefHolder<HistData> source;
  int32_t segment = 0;
  int32_t first = 0;
  // The default range 0 ... -1 is empty, and so is the range made from a source segment without
  // records.
  int32_t last = -1;
  int32_t Count() const { return last >= first ? last - first + 1 : 0; }
};

struct HDSegment {
  std::deque<HDPiece> pieces;
  int32_t Count() const {
    int32_t total = 0;
    for (const HDPiece &p : pieces)
      total += p.Count();
    return total;
  }
};

// Answers each query by finding the piece that holds the record and passing the call on to its
// source. Device and points come from the first history appended while there are no segments;
// later ones must match them.
class HDBuilderImpl final : public HistDataBuilder {
public:
  HDBuilderImpl() : defs_(new EmptyQNPointDefList()), names_(new QNPointDefListNameListImpl(defs_.get())) {}

  const HistDeviceCord *Device() const override { return &device_; }
  const NameList *PointNames() const override { return names_.get(); }
  const QNPointDefList *PointDefs() const override { return defs_.get(); }
  int32_t SegmentCount() const override { return static_cast<int32_t>(segments_.size()); }
  int32_t RecordCount(int32_t seg) const override { return Segment(seg).Count(); }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    int32_t at = 0;
    const HDPiece *piece = Locate(seg, rec, at);
    return piece ? piece->source->RecordTime(piece->segment, at) : HistTime::Empty();
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    int32_t at = 0;
    const HDPiece *piece = Locate(seg, rec, at);
    return piece ? piece->source->RecordValue(piece->segment, at, point) : HistValue::Unset();
  }
  // Pieces of one segment can come from histories with different point maps, so one piece lacking
  // the point makes it absent for the whole segment.
  bool HasPoint(int32_t seg, int32_t point) const override {
    for (const HDPiece &p : Segment(seg).pieces)
      if (!p.source->HasPoint(p.segment, point))
        return false;
    return true;
  }

  bool Append(RefHolder<HistData> data, const char **error) override;
  void DiscardBefore(HistTime t) override;

private:
  const HDSegment &Segment(int32_t seg) const {
    return seg >= 0 && seg < SegmentCount() ? segments_[static_cast<size_t>(seg)] : empty_;
  }
  /// The piece holding record rec of seg and the record's index in the
  /// piece's source segment; null outside the segment.
  const HDPiece *Locate(int32_t seg, int32_t rec, int32_t &at) const {
    if (rec < 0)
      return nullptr;
    int32_t before = 0;
    for (const HDPiece &p : Segment(seg).pieces) {
      const int32_t n = p.Count();
      if (rec < before + n) {
        // With pieces holding source records 0 ... 2 and 4 ... 5, record 4 of the segment is in
        // the second piece: before is 3, so at becomes 4 + 4 - 3 = 5.
        at = p.first + rec - before;
        return &p;
      }
      before += n;
    }
    return nullptr;
  }
  void AddWholeSegments(const RefHolder<HistData> &data, int32_t from) {
    for (int32_t s = from; s < data->SegmentCount(); ++s) {
      HDSegment segment;
      // A source segment without records still gets its own segment with one empty piece, so
      // segment numbers keep step with the source.
      segment.pieces.push_back({data, s, 0, data->RecordCount(s) - 1});
      segments_.push_back(std::move(segment));
    }
  }
  static bool SameNames(const NameList &a, const NameList &b);
  static void DiscardFromPiece(HDPiece &piece, HistTime t);

  HistDeviceCord device_;
  // Must stay declared ahead of names_, which wraps it: the constructor passes defs_.get() to
  // names_, and names_ has to be destroyed first.
  std::unique_ptr<QNPointDefList> defs_;
  std::unique_ptr<QNPointDefListNameListImpl> names_;
  std::deque<HDSegment> segments_;
  const HDSegment empty_;
};

// Compares text position by position. The same names in another order are refused, since values
// are fetched by point index.
bool HDBuilderImpl::SameNames(const NameList &a, const NameList &b) {
  if (a.Count() != b.Count())
    return false;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (std::string_view(a.Name(i)) != std::string_view(b.Name(i)))
      return false;
  return true;
}

bool HDBuilderImpl::Append(RefHolder<HistData> data, const char **error) {
  // The text given back is a string literal, which the caller must not free. On success error is
  // left untouched.
  auto refuse = [error](const char *text) {
    if (error)
      *error = text;
    return false;
  };
  if (!data)
    return refuse("no new data");

  // Also true after DiscardBefore has removed everything or after an empty history was appended,
  // so the next history may then bring another device and other points.
  if (segments_.empty()) {
    device_ = *data->Device();
    defs_.reset(CreateQNPointDefListCopy(*data->PointDefs()));
    names_.reset(new QNPointDefListNameListImpl(defs_.get()));
    if (!data->IsEmpty())
      AddWholeSegments(data, 0);
    return true;
  }
  if (!data->Device()->Equals(device_))
    return refuse("not same device");
  if (!SameNames(*data->PointNames(), *names_))
    return refuse("not same points");
  const HistTime last = RecordTimeAt(LastRecordPos());
  // Written as "not later", so a history ending exactly at the last record held is refused as
  // well.
  if (!(data->RecordTimeAt(data->LastRecordPos()) > last))
    return refuse("no new data");

  const HistRecordPos p = data->FindRecord(last);
  const int32_t lastSegment = SegmentCount() - 1;
  if (p.IsValid() &&
      HistTimeInterval(last, data->RecordTime(p.segment, p.record)).Seconds() <= SegmentDt(lastSegment)) {
    segments_.back().pieces.push_back({data, p.segment, p.record + 1, data->RecordCount(p.segment) - 1});
    AddWholeSegments(data, p.segment + 1);
  } else {
    AddWholeSegments(data, 0);
  }
  return true;
}

// Walks back from the newest record to the last one older than t and starts the piece after it.
// Records at 0, 60 and 120 s with t = 60 keep the last two. If all are older, first becomes last +
// 1 and the piece is empty.
void HDBuilderImpl::DiscardFromPiece(HDPiece &piece, HistTime t) {
  if (piece.Count() == 0 || t <= piece.source->RecordTime(piece.segment, piece.first))
    return;
  int32_t r = piece.last;
  while (r >= piece.first && !(piece.source->RecordTime(piece.segment, r) < t))
    --r;
  piece.first = r + 1;
}

// Stops at the first piece that keeps a record, relying on pieces and segments being in time
// order. Emptied pieces and segments are dropped, which moves the remaining segments to lower
// numbers and releases the builder's share in their sources.
void HDBuilderImpl::DiscardBefore(HistTime t) {
  while (!segments_.empty()) {
    HDSegment &front = segments_.front();
    while (!front.pieces.empty()) {
      DiscardFromPiece(front.pieces.front(), t);
      if (front.pieces.front().Count() > 0)
        break;
      front.pieces.pop_front();
    }
    if (!front.pieces.empty())
      break;
    segments_.pop_front();
  }
}

} // namespace

// The caller owns the builder and deletes it.
HistDataBuilder *CreateHDBuilder() { return new HDBuilderImpl(); }
