/*
 * Turns a loosely filled Model into a consistent one and derives figures from it. normalise runs
 * first: it checks values, moves the active file to the end, numbers the files and allocates their
 * addresses, then places the almanac behind them. The query methods and delete_file work on the
 * result, and share the rule that the last file of the list is the active one. Errors come back as
 * text, with an empty string for success.
 */
#include "model.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace rxsim {

int baud_code_of(int rate) {
  for (std::size_t i = 0; i < kBaudTable.size(); ++i)
    if (kBaudTable[i] == rate) return static_cast<int>(i);
  return -1;
}

int Model::port_index() const {
  // Letters outside A..D are clamped to the nearest port, which keeps port_code inside the bauds
  // array.
  const int i = port - 'A';
  return std::clamp(i, 0, 3);
}

int Model::port_rate() const {
  const int code = port_code();
  return code >= 0 && code <= 9 ? kBaudTable[static_cast<std::size_t>(code)] : 0;
}

int Model::block_size() const {
  if (type != 8) return 1024;  // older receivers have one block size
  switch (setup.block_size_code) {
    case 1: return 1024;
    case 4: return 4096;
    default: return 8192;      // what the PC side reads any other code as
  }
}

std::uint32_t Model::data_end_word() const {
  std::uint32_t end = kDataStartWord;
  // Files may carry explicit addresses in any order, so the highest end counts, not that of the
  // last entry. With no files the result is word 4010.
  for (const auto& f : files) end = std::max(end, f.address + f.size_words);
  return end;
}

int Model::computed_free_kb() const {
  // A free_kb set in the model takes the place of the calculation.
  if (free_kb) return *free_kb;
  std::uint64_t used = std::uint64_t{kDataStartWord} * 2 + kAlmanacRecords * kAlmanacRecordBytes;
  for (const auto& f : files) used += std::uint64_t{f.size_words} * 2;
  // Used bytes are rounded up to whole KB. With no files, 8020 + 2240 = 10260 bytes count as 11
  // KB, leaving 4085 of 4096.
  const std::int64_t free = memory_kb - static_cast<std::int64_t>((used + 1023) / 1024);
  return static_cast<int>(std::max<std::int64_t>(0, free));
}

std::string default_rid(int type) {
  static const char* const codes[] = {"J7,00", "J7,00", "J7,01", "J5,00", "J6,00",
                                      "J4,00", "J4,01", "J4,12", "J8,10"};
  const int t = std::clamp(type, 0, 8);
  return strfmt("%s,3.62,A,1.27", codes[t]);
}

// Stops at the first problem, and by then m may already be partly changed, so a model that failed
// should not be used.
std::string normalise(Model& m) {
  if (m.type < 1 || m.type > 8) return strfmt("receiver type %d is not 1..8", m.type);
  if (m.rid.empty()) m.rid = default_rid(m.type);
  if (m.rid.size() > 20) return "rid text is longer than 20 characters";
  if (m.options.empty()) m.options = m.type == 8 ? "D" : " D";
  if (m.options.size() > 14) return "options are longer than 14 characters";
  m.options.resize(14, ' ');
  if (m.config.size() > 3) return "config is longer than 3 characters";
  m.config.resize(3, ' ');
  const char last_port = m.type == 8 ? 'D' : 'B';
  if (m.port < 'A' || m.port > last_port) return strfmt("port %c is not A..%c", m.port, last_port);
  for (int code : m.bauds)
    if (code < 0 || code > 9) return strfmt("baud code %d is not 0..9", code);
  if (m.memory_kb < 64 || m.memory_kb > 65535) return "memory_kb must be 64..65535";
  if (m.delete_ms < 0) return "delete_ms must not be negative";
  if (m.files.size() > static_cast<std::size_t>(kDirectoryEntries)) return "more than 100 files";
  if (m.tracking.channels.size() > 12) return "more than 12 tracking channels";
  if (m.rtcm_status.sats.size() > 12) return "more than 12 RTCM satellites";
  if (m.project.site.size() > 4) return "project site is longer than 4 characters";
  // A shorter selection is padded with 'N' and a longer one is cut at 32.
  if (m.sv.selected.size() != 32) m.sv.selected.resize(32, 'N');

  // The active file is the last entry of the directory.
  const auto active = std::stable_partition(m.files.begin(), m.files.end(),
                                            [](const ReceiverFile& f) { return !f.active; });
  // The partition has moved flagged files to the back and kept the order of the rest, so a second
  // element from active on means two flags. If none was flagged, the last file becomes the active
  // one below.
  if (active != m.files.end() && std::next(active) != m.files.end()) return "more than one active file";
  for (auto& f : m.files) f.active = false;
  if (!m.files.empty()) m.files.back().active = true;

  std::uint32_t next = kDataStartWord;
  int serial = 0;
  for (auto& f : m.files) {
    f.serial = ++serial;
    if (f.site.size() > 4) return strfmt("file %d: site is longer than 4 characters", serial);
    f.site.resize(4, '\0');
    // Content already present is kept, so the file is not read again.
    if (!f.content_path.empty() && f.content.empty()) {
      std::ifstream in(f.content_path, std::ios::binary);
      if (!in) return strfmt("file %d: cannot read %s", serial, f.content_path.c_str());
      f.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An odd byte count rounds up to a whole word: five bytes give three words.
    if (f.size_words == 0 && !f.content.empty())
      f.size_words = static_cast<std::uint32_t>((f.content.size() + 1) / 2);
    if (f.seed == 0) f.seed = 1000u + static_cast<std::uint64_t>(serial);
    if (f.address == 0) f.address = next;
    if (f.address < kDataStartWord) return strfmt("file %d: address below %u", serial, kDataStartWord);
    // The sum is made in 64 bits so that a large address cannot wrap round and pass the check.
    const std::uint64_t end = std::uint64_t{f.address} + f.size_words;
    if (end > m.memory_words()) return strfmt("file %d does not fit in %d KB of memory", serial, m.memory_kb);
    // next follows the highest end so far, so a file without an address lands behind the ones
    // before it. A later explicit address may still collide, which the pairwise check below finds.
    next = std::max<std::uint32_t>(next, static_cast<std::uint32_t>(end));
  }
  for (std::size_t i = 0; i < m.files.size(); ++i)
    for (std::size_t j = i + 1; j < m.files.size(); ++j) {
      const auto& a = m.files[i];
      const auto& b = m.files[j];
      // Ends are exclusive, so files that just touch are accepted: 100 words at 4010 and a file at
      // 4110.
      if (a.address < b.address + b.size_words && b.address < a.address + a.size_words)
        return strfmt("files %d and %d overlap in memory", a.serial, b.serial);
    }

  const std::uint32_t alm_words = kAlmanacRecords * kAlmanacRecordBytes / 2;
  // The almanac takes 1120 words and by default starts 2240 words before the end. With 4096 KB, or
  // 2097152 words, that is word 2094912.
  if (m.almanac_address == 0) m.almanac_address = m.memory_words() - 2 * alm_words;
  if (m.almanac_address < next || m.almanac_address + alm_words > m.memory_words())
    return "the almanac overlaps file data or lies outside memory";
  for (int prn : m.almanac.prns)
    if (prn < 1 || prn > 32) return strfmt("almanac PRN %d is not 1..32", prn);

  if (m.fast.records < 0 || m.fast.records > 0x7FFF) return "fast buffer records must be 0..32767";
  if (m.fast.record_words < 1 || m.fast.record_words > 0x7FFF) return "fast buffer record_words must be 1..32767";
  if (m.fast.data_interval_s <= 0) m.fast.data_interval_s = m.fast.interval_s > 0 ? m.fast.interval_s : 1.0f;

  // Week 0 stands for an unset time. The default is a fixed calendar time, or 300 s after the
  // latest file close if that is later.
  if (m.time.week == 0) {
    GpsTime latest = from_calendar(2024, 3, 7, 12, 0, 0);
    for (const auto& f : m.files)
      if (f.close.total_seconds() + 300 > latest.total_seconds()) latest = f.close.plus(300);
    m.time = latest;
  }
  return "";
}

bool delete_file(Model& m, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m.files.size()) return false;
  const std::uint32_t words = m.files[static_cast<std::size_t>(index)].size_words;
  m.files.erase(m.files.begin() + index);
  // An explicit free_kb has to grow by hand, while a computed one follows from the file list. The
  // freed size rounds up, so 1000 words give back 2 KB, with memory_kb as the limit.
  if (m.free_kb) m.free_kb = std::min(m.memory_kb, *m.free_kb + static_cast<int>((std::uint64_t{words} * 2 + 1023) / 1024));
  for (auto& f : m.files) f.active = false;
  if (!m.files.empty()) m.files.back().active = true;
  return true;
}

}  // namespace rxsim
