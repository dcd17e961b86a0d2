/*
 * Turns JSON text into a Model and a Model back into JSON. Reading goes from load_model_text
 * through json::parse to read_model, which opens an Obj for the root and one for each nested
 * section; the Obj readers check type and range, store the value and mark the key as used. Keys
 * that are absent leave the model's value as it was. A failed check throws ModelError with the
 * path of the key, and load_model_text turns that into the returned message. Writing builds an
 * ordered object whose computed keys the reader accepts and ignores.
 */
#include "model_json.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "memory_image.h"
#include "screens.h"

namespace rxsim {
namespace {

using json = nlohmann::ordered_json;

// Kept apart from json::exception so that load_model_text can tell the two: the text of a
// ModelError already begins with the path of the offending key, while library errors get a "model:
// " prefix there.
struct ModelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Being [[noreturn]], it lets a value-returning function such as seconds_of_day end with a call to
// it, and lets an else branch that calls it need no value.
[[noreturn]] void fail(const std::string& path, const std::string& what) { throw ModelError(path + ": " + what); }

constexpr double kDeg = M_PI / 180.0;

// A JSON object being read: remembers which keys were used so that the
// unknown ones can be refused.
class Obj {
 public:
  // Holds a reference, so the document must outlive the Obj. The object test comes first because
  // items() and the key lookups rely on it; when it throws, the destructor does not run.
  Obj(const json& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j.is_object()) fail(path_, "must be an object");
  }
  // The unknown-key check sits here so that it runs after the owning scope has asked for its last
  // key. Destructors are noexcept by default, and without noexcept(false) the throw from fail()
  // would end the program.
  ~Obj() noexcept(false) {
    // If the scope is being left because of another error, a second throw during unwinding would
    // call std::terminate. The keys not yet read would also be reported as unknown, hiding the
    // real cause.
    if (std::uncaught_exceptions() > 0) return;
    for (auto& [k, v] : j_.items())
      if (!used_.count(k)) fail(path_, "unknown key \"" + k + "\"");
  }
  // Does not mark the key as used. A key that is only tested here and then not read through find()
  // or one of the readers is refused at the end of the scope.
  bool has(const char* key) const { return j_.contains(key); }
  // Marks the key as used even when it is absent or the result is dropped, which is how keys are
  // accepted and ignored. The pointer leads into the document and is null for a missing key.
  const json* find(const char* key) {
    used_.insert(key);
    const auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  std::string sub(const char* key) const { return path_ + "." + key; }

  // Reads into a long long before the range test, so 5000000000 is refused instead of being cut
  // down to an int. Both bounds are allowed values. A number written with a fraction, even 2.0, is
  // not an integer to the library and is refused.
  void num(const char* key, int& out, int lo, int hi) {
    if (auto v = find(key)) {
      if (!v->is_number_integer()) fail(sub(key), "must be a whole number");
      const auto x = v->get<long long>();
      if (x < lo || x > hi) fail(sub(key), "must be " + std::to_string(lo) + ".." + std::to_string(hi));
      out = static_cast<int>(x);
    }
  }
  // Takes the value as 64 bits first so that the limit can be tested: 4294967295 passes,
  // 4294967296 is refused. The second half of the type test admits non-negative values that the
  // library holds as signed.
  void num(const char* key, std::uint32_t& out) {
    if (auto v = find(key)) {
      if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<long long>() >= 0))
        fail(sub(key), "must be a whole number >= 0");
      const auto x = v->get<unsigned long long>();
      if (x > 0xFFFFFFFFull) fail(sub(key), "must fit in 32 bits");
      out = static_cast<std::uint32_t>(x);
    }
  }
  void num(const char* key, std::uint64_t& out) {
    if (auto v = find(key)) {
      if (!v->is_number_integer() || v->get<long long>() < 0) fail(sub(key), "must be a whole number >= 0");
      out = v->get<std::uint64_t>();
    }
  }
  void real(const char* key, double& out) {
    if (auto v = find(key)) {
      if (!v->is_number()) fail(sub(key), "must be a number");
      out = v->get<double>();
    }
  }
  // Goes through the double overload for the type check. When the key is absent, the float makes
  // the trip to double and back unchanged, so the default survives.
  void real(const char* key, float& out) {
    double d = out;
    real(key, d);
    out = static_cast<float>(d);
  }
  void flag(const char* key, bool& out) {
    if (auto v = find(key)) {
      if (!v->is_boolean()) fail(sub(key), "must be true or false");
      out = v->get<bool>();
    }
  }
  // The limit counts bytes, not letters, so a character outside ASCII uses up more than one. A
  // text of exactly max bytes is accepted.
  void text(const char* key, std::string& out, std::size_t max = 255) {
    if (auto v = find(key)) {
      if (!v->is_string()) fail(sub(key), "must be a text");
      out = v->get<std::string>();
      if (out.size() > max) fail(sub(key), "is longer than " + std::to_string(max) + " characters");
    }
  }
  // One character means one byte here; a letter that UTF-8 encodes in two bytes has size 2 and is
  // refused, as is an empty text.
  void letter(const char* key, char& out) {
    if (auto v = find(key)) {
      if (!v->is_string() || v->get<std::string>().size() != 1) fail(sub(key), "must be one character");
      out = v->get<std::string>()[0];
    }
  }
  void time(const char* key, GpsTime& out) {
    if (auto v = find(key)) out = parse_time(*v, sub(key));
  }
  // Accepts the angle under either key and stores radians: 45 under the degree key gives 45 * pi /
  // 180 = 0.7854. The radian key is read last, so it wins when both are present.
  void angle(const char* deg_key, const char* rad_key, double& rad) {
    double d = 0;
    // Without this test an absent degree key would leave d at 0 and overwrite the existing angle
    // with 0.
    if (has(deg_key)) {
      real(deg_key, d);
      rad = d * kDeg;
    }
    real(rad_key, rad);
  }

  // A string is taken as a calendar text; anything else must be an object, which the Obj
  // constructor enforces. Within the object a missing week or sow keeps the default of GpsTime,
  // not the time the caller held before.
  static GpsTime parse_time(const json& v, const std::string& path) {
    if (v.is_string()) {
      auto t = parse_calendar(v.get<std::string>());
      if (!t) fail(path, "time text must be YYYY-MM-DD hh:mm:ss");
      return *t;
    }
    Obj o(v, path);
    GpsTime t;
    o.num("week", t.week, 0, 0xFFFF);
    o.real("sow", t.sow);
    o.find("text");  // written by model_to_json; the week and seconds rule
    // 604800 is the number of seconds in a week (7 * 86400), so that value already belongs to the
    // next week and is refused. Fractions are allowed up to that limit, for example 604799.5.
    if (t.sow < 0 || t.sow >= 604800) fail(path, "sow must be 0..604799");
    return t;
  }

 private:
  const json& j_;
  std::string path_;
  std::set<std::string> used_;
};

// Gives seconds for a time of day or a duration. A whole number is taken as it is; "01:02:03"
// becomes 1 * 3600 + 2 * 60 + 3 = 3723. Hour 24 is let through so that "24:00:00" can name the end
// of the day as 86400.
int seconds_of_day(const json& v, const std::string& path) {
  if (v.is_number_integer()) return v.get<int>();
  if (v.is_string()) {
    int h = 0, m = 0, s = 0;
    char extra = 0;
    // The final %c catches trailing characters: "01:02:03x" converts four items instead of three
    // and is refused.
    if (std::sscanf(v.get<std::string>().c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3 && h >= 0 && h <= 24 &&
        m >= 0 && m < 60 && s >= 0 && s < 60)
      return h * 3600 + m * 60 + s;
  }
  fail(path, "must be seconds or hh:mm:ss");
}

// The list must have exactly N entries, since a shorter one would leave it unclear which positions
// keep their old values. Both bounds are allowed, and each value is checked before it is stored.
template <std::size_t N>
void int_array(Obj& o, const char* key, std::array<int, N>& out, int lo, int hi) {
  if (auto v = o.find(key)) {
    if (!v->is_array() || v->size() != N) fail(o.sub(key), "must be a list of " + std::to_string(N) + " numbers");
    for (std::size_t i = 0; i < N; ++i) {
      if (!(*v)[i].is_number_integer()) fail(o.sub(key), "must hold whole numbers");
      const int x = (*v)[i].get<int>();
      if (x < lo || x > hi) fail(o.sub(key), "values must be " + std::to_string(lo) + ".." + std::to_string(hi));
      out[i] = x;
    }
  }
}

// Brings a bare number and a text to the same form, so that 3 and "3" go through the one parser. A
// number with a fraction is neither an integer nor a string and ends in the error branch. An
// absent key keeps the fault as it was.
void block_fault(Obj& o, const char* key, BlockFault& out) {
  if (auto v = o.find(key)) {
    std::string text;
    if (v->is_number_integer()) text = std::to_string(v->get<long long>());
    else if (v->is_string()) text = v->get<std::string>();
    else fail(o.sub(key), "must be K, \"K\", \"K:always\" or \"K:N\"");
    auto f = parse_block_fault(text);
    if (!f) fail(o.sub(key), "must be K, \"K:always\" or \"K:N\" with K >= 1");
    out = *f;
  }
}

// Ranges are inclusive. The messages use the path "faults" even though the section sits inside the
// model object.
void read_faults(const json& j, Faults& f) {
  Obj o(j, "faults");
  block_fault(o, "corrupt_sum", f.corrupt_sum);
  block_fault(o, "bad_complement", f.bad_complement);
  block_fault(o, "skip_block", f.skip_block);
  block_fault(o, "dup_block", f.dup_block);
  block_fault(o, "short_frame", f.short_frame);
  block_fault(o, "noise", f.noise);
  block_fault(o, "can_after", f.can_after);
  block_fault(o, "eot_after", f.eot_after);
  block_fault(o, "hangup_after", f.hangup_after);
  block_fault(o, "sum_swap", f.sum_swap);
  block_fault(o, "delete_nak", f.delete_nak);
  block_fault(o, "delete_keep", f.delete_keep);
  o.num("sum_swap_transfer", f.sum_swap_transfer, 0, 1000000);
  o.num("refuse_transfer", f.refuse_transfer, 0, 1000000);
  o.num("noise_bytes", f.noise_bytes, 1, 100000);
  o.num("fault_transfer", f.fault_transfer, 0, 1000000);
  o.real("corrupt_rate", f.corrupt_rate);
  o.real("corrupt_rate_in", f.corrupt_rate_in);
  // The real() readers take no range, so both rates are tested here once they have been read; 0
  // and 1 themselves are allowed.
  if (f.corrupt_rate < 0 || f.corrupt_rate > 1 || f.corrupt_rate_in < 0 || f.corrupt_rate_in > 1)
    fail("faults", "corruption rates must be 0..1");
  o.num("silent_naks", f.silent_naks, 0, 1000000);
  o.flag("no_answer", f.no_answer);
  o.num("nak_commands", f.nak_commands, 0, 1000000);
  o.num("silent_prt", f.silent_prt, 0, 1000000);
  o.num("reply_delay_ms", f.reply_delay_ms, 0, 600000);
  o.num("chatty_ms", f.chatty_ms, -1, 3600000);
  o.flag("chatty_in_transfer", f.chatty_in_transfer);
  o.num("hangup_downtime_ms", f.hangup_downtime_ms, 0, 600000);
  o.num("seed", f.seed);
  if (auto v = o.find("screen")) {
    if (!v->is_array()) fail("faults.screen", "must be a list of \"KIND,SCREEN[,COUNT[,VALUE]]\"");
    for (const auto& e : *v) {
      // An entry that is not a string becomes an empty optional, so a wrong type and an unparsable
      // text end in the same message.
      auto sf = e.is_string() ? parse_screen_fault(e.get<std::string>()) : std::nullopt;
      if (!sf) fail("faults.screen", "entries must be \"KIND,SCREEN[,COUNT[,VALUE]]\"");
      f.screen.push_back(*sf);
    }
  }
}

// The index i serves only the path in error messages, such as "files[2].type". The caller passes a
// fresh ReceiverFile, so keys left out get that type's defaults.
void read_file(const json& j, std::size_t i, ReceiverFile& f) {
  Obj o(j, "files[" + std::to_string(i) + "]");
  o.text("site", f.site, 4);
  o.letter("session", f.session);
  o.num("type", f.type, 0, 255);
  o.time("open", f.open);
  o.time("close", f.close);
  o.num("size_words", f.size_words);
  // The number readers need a plain variable, hence the detour through v. The has() test keeps the
  // optional empty when the key is absent, so "not given" stays distinct from a given 0. The same
  // pattern is used for the optional values in read_model.
  if (o.has("entry_size_words")) {
    std::uint32_t v = 0;
    o.num("entry_size_words", v);
    f.entry_size = v;
  }
  o.num("address", f.address);
  // The start value doubles as the default: with no "fill" key the comparison below sees "random".
  std::string fill = "random";
  o.text("fill", fill);
  if (fill == "random") f.fill = Fill::Random;
  else if (fill == "counter") f.fill = Fill::Counter;
  else if (fill == "zero") f.fill = Fill::Zero;
  else fail(o.sub("fill"), "must be random, counter or zero");
  o.num("seed", f.seed);
  o.text("content_file", f.content_path, 4096);
  o.flag("active", f.active);
  // The results of these three lookups are dropped on purpose. They only mark the keys as used, so
  // that a dumped model can be loaded without these keys being refused.
  o.find("serial");      // written by model_to_json
  o.find("data_bytes");  // written by model_to_json
  o.find("index");       // written by model_to_json
}

// Every key and section is optional. Each section's Obj lives in its own if block, so its unknown
// keys are reported when that block ends, before later sections are read; unknown keys at the top
// level are reported last, when o goes out of scope. A new key needs a reader here and an entry in
// model_to_json.
void read_model(const json& j, Model& m) {
  Obj o(j, "model");
  o.num("type", m.type, 1, 8);
  o.text("rid", m.rid, 20);
  o.text("options", m.options, 14);
  o.text("config", m.config, 3);
  o.letter("port", m.port);
  int_array(o, "bauds", m.bauds, 0, 9);
  o.flag("strict_baud", m.strict_baud);
  o.flag("require_checksum", m.require_checksum);
  o.num("delete_ms", m.delete_ms, 0, 600000);
  o.num("memory_kb", m.memory_kb, 64, 65535);
  if (o.has("free_kb")) {
    int v = 0;
    o.num("free_kb", v, 0, 65535);
    m.free_kb = v;
  }
  // Collected in a local array and assigned in one go, so the optional is set only after all three
  // numbers were read. An entry that is not a number makes get() throw a json::exception, which
  // load_model_text reports.
  if (auto v = o.find("layout")) {
    if (!v->is_array() || v->size() != 3) fail("model.layout", "must be a list of 3 numbers");
    std::array<std::uint32_t, 3> l{};
    for (std::size_t i = 0; i < 3; ++i) l[i] = (*v)[i].get<std::uint32_t>();
    m.layout = l;
  }
  o.num("almanac_address", m.almanac_address);
  o.time("time", m.time);
  if (o.has("reported_memory_kb")) {
    int v = 0;
    o.num("reported_memory_kb", v, 0, 0xFFFF);
    m.reported_memory_kb = v;
  }
  if (o.has("last_index")) {
    int v = 0;
    o.num("last_index", v, 0, 0xFFFF);
    m.last_index = v;
  }
  // These are results that model_to_json writes out. They are marked as used and otherwise
  // ignored, so editing them in a dump changes nothing; free_kb_now in particular is not the
  // free_kb setting read above. A newly written computed key has to be added to this list, or
  // dumps containing it will be refused.
  for (const char* computed : {"block_size", "port_rate", "free_kb_now", "data_end_word", "memory_words"}) o.find(computed);

  if (auto v = o.find("system")) {
    Obj s(*v, "system");
    s.num("switch", m.switch_value, -128, 127);
    s.letter("modem_port", m.modem_port);
    s.letter("modem_link", m.modem_link);
  }
  if (auto v = o.find("setup")) {
    Obj s(*v, "setup");
    auto& u = m.setup;
    s.angle("lat_deg", "lat_rad", u.lat_rad);
    s.angle("lon_deg", "lon_rad", u.lon_rad);
    s.real("alt_m", u.alt_m);
    s.real("interval_s", u.interval_s);
    s.num("data_type", u.data_type, 0, 255);
    s.letter("unhealthy", u.unhealthy);
    s.num("min_sats", u.min_sats, 0, 255);
    s.num("elev_mask", u.elev_mask, 0, 255);
    s.letter("clock_steering", u.clock_steering);
    s.num("block_size_code", u.block_size_code, 0, 0xFFFF);
  }
  if (auto v = o.find("project")) {
    Obj s(*v, "project");
    auto& p = m.project;
    s.text("site", p.site, 4);
    s.letter("session", p.session);
    s.text("receiver", p.receiver_name, 3);
    s.text("antenna", p.antenna, 3);
    s.text("month", p.month, 2);
    s.text("day", p.day, 2);
    s.text("operator", p.operator_id, 3);
    s.text("code", p.code, 13);
    s.real("height_m", p.antenna_height);
    s.real("height2_m", p.antenna_height2);
    s.letter("recording", p.recording);
  }
  if (auto v = o.find("tracking")) {
    Obj s(*v, "tracking");
    auto& t = m.tracking;
    s.letter("signal", t.signal);
    s.letter("signal2", t.signal2);
    s.real("utc_offset", t.utc_offset);
    s.num("time_valid", t.time_valid, 0, 255);
    s.num("mode", t.mode, 0, 255);
    if (auto c = s.find("channels")) {
      if (!c->is_array()) fail("tracking.channels", "must be a list");
      // A given list replaces the old channels as a whole, and an empty list leaves none. Without
      // the key the existing channels stay.
      t.channels.clear();
      for (std::size_t i = 0; i < c->size(); ++i) {
        Obj ch((*c)[i], "tracking.channels[" + std::to_string(i) + "]");
        Channel x;
        ch.num("prn", x.prn, 0, 255);
        int_array(ch, "states", x.states, 0, 3);
        ch.flag("flagged", x.flagged);
        int_array(ch, "lock", x.lock, 0, 255);
        int_array(ch, "snr", x.snr, 0, 255);
        ch.num("azimuth", x.azimuth, 0, 65535);
        ch.num("elevation", x.elevation, -128, 127);
        ch.num("ura", x.ura, -128, 127);
        ch.num("health", x.health, -128, 127);
        t.channels.push_back(x);
      }
    }
  }
  if (auto v = o.find("nav")) {
    Obj s(*v, "nav");
    auto& n = m.nav;
    s.num("word0", n.word0, 0, 65535);
    s.angle("lat_deg", "lat_rad", n.lat_rad);
    s.angle("lon_deg", "lon_rad", n.lon_rad);
    s.real("alt_m", n.alt_m);
    s.num("pdop", n.pdop, 0, 65535);
    s.num("hdop", n.hdop, 0, 65535);
    s.num("vdop", n.vdop, 0, 65535);
    s.num("tdop", n.tdop, 0, 65535);
    s.num("sats", n.sats, 0, 255);
    s.num("solutions", n.solutions);
  }
  // Unlike channels and files, the session slots are not cleared: entries update fixed slots in
  // place, and slots that are not named keep their contents.
  if (auto v = o.find("sessions")) {
    Obj s(*v, "sessions");
    auto& ss = m.sessions;
    s.letter("switch", ss.sw);
    s.num("ref_day", ss.ref_day, 0, 65535);
    s.num("offset_s", ss.offset_s, 0, 65535);
    if (auto l = s.find("list")) {
      if (!l->is_array() || l->size() > 24) fail("sessions.list", "must be a list of at most 24 sessions");
      for (std::size_t i = 0; i < l->size(); ++i) {
        const std::string path = "sessions.list[" + std::to_string(i) + "]";
        Obj e((*l)[i], path);
        // The position in the list is the default slot, and "index" overrides it. A list with the
        // single entry {"index": 5} therefore changes slot 5, not slot 0. If two entries name the
        // same slot, both are applied in order and the later one wins for the keys it gives. The
        // range 0..23 keeps the subscript below within the slots.
        int index = static_cast<int>(i);
        e.num("index", index, 0, 23);
        auto& x = ss.list[static_cast<std::size_t>(index)];
        e.letter("in_use", x.in_use);
        e.flag("current", x.current);
        if (auto t = e.find("start")) x.start = seconds_of_day(*t, path + ".start");
        if (auto t = e.find("end")) x.end = seconds_of_day(*t, path + ".end");
        // An end before the start is taken to fall on the next day: start 22:00 (79200) and end
        // 02:00 (7200) give 7200 + 86400 - 79200 = 14400 seconds. Equal times give 0. This must
        // follow the reading of start and end and precede "span", so that an explicit span
        // replaces the derived one.
        x.span = x.end >= x.start ? x.end - x.start : x.end + 86400 - x.start;
        if (auto t = e.find("span")) x.span = seconds_of_day(*t, path + ".span");
        e.real("interval_s", x.interval_s);
        e.num("mask", x.mask, 0, 255);
        e.num("min_sats", x.min_sats, 0, 255);
        e.num("data_type", x.data_type, 0, 9);
      }
    }
  }
  if (auto v = o.find("sv_select")) {
    Obj s(*v, "sv_select");
    s.num("auto", m.sv.auto_value, 0, 255);
    s.text("selected", m.sv.selected, 32);
  }
  if (auto v = o.find("rtcm")) {
    Obj s(*v, "rtcm");
    auto& r = m.rtcm;
    s.num("mode", r.mode, 0, 255);
    s.letter("port", r.port);
    s.num("code_switch", r.code_switch, 0, 255);
    s.letter("auto_diff", r.auto_diff);
    s.num("station_id", r.station_id, 0, 65535);
    s.num("health", r.health, 0, 65535);
    s.num("speed", r.speed, 0, 65535);
    s.num("max_age", r.max_age, 0, 65535);
    s.letter("seq_flag", r.seq_flag);
    s.num("type6", r.type6, 0, 65535);
    s.num("quality", r.quality, 0, 65535);
    int_array(s, "msg_types", r.msg_types, 0, 255);
    int_array(s, "msg_freq", r.msg_freq, 0, 255);
    s.num("eot", r.eot, 0, 65535);
    s.num("second_switch", r.second_switch, 0, 255);
    s.num("fourth_variant", r.fourth_variant, 0, 255);
    s.text("message", r.message, 32);
    s.letter("reset", r.reset);
  }
  if (auto v = o.find("rtcm_status")) {
    Obj s(*v, "rtcm_status");
    auto& r = m.rtcm_status;
    s.num("sync", r.sync, 0, 255);
    s.num("message_type", r.message_type, 0, 65535);
    s.num("age", r.age, 0, 65535);
    s.real("qa", r.qa);
    s.num("sequence", r.sequence, 0, 65535);
    s.real("zcount", r.zcount);
    s.num("frame_length", r.frame_length, 0, 65535);
    s.num("offset", r.offset, 0, 65535);
    s.text("text1", r.text1, 64);
    s.text("text2", r.text2, 32);
    if (auto l = s.find("sats")) {
      if (!l->is_array()) fail("rtcm_status.sats", "must be a list");
      // As with the channels, a given list replaces the old one completely.
      r.sats.clear();
      for (std::size_t i = 0; i < l->size(); ++i) {
        Obj e((*l)[i], "rtcm_status.sats[" + std::to_string(i) + "]");
        RtcmSat x;
        e.num("prn", x.prn, 0, 65535);
        e.num("prc", x.prc, -32768, 32767);
        e.num("rrc", x.rrc, -32768, 32767);
        e.num("iode", x.iode, 0, 65535);
        e.num("s", x.s, 0, 255);
        e.num("ud", x.ud, 0, 255);
        r.sats.push_back(x);
      }
    }
  }
  if (auto v = o.find("files")) {
    if (!v->is_array()) fail("model.files", "must be a list");
    m.files.clear();
    for (std::size_t i = 0; i < v->size(); ++i) {
      // Declared inside the loop so that nothing read for one file carries over into the next.
      ReceiverFile f;
      read_file((*v)[i], i, f);
      m.files.push_back(std::move(f));
    }
  }
  if (auto v = o.find("almanac")) {
    Obj s(*v, "almanac");
    s.time("time", m.almanac.ref);
    if (auto p = s.find("prns")) {
      if (!p->is_array()) fail("almanac.prns", "must be a list");
      m.almanac.prns.clear();
      for (const auto& x : *p) m.almanac.prns.push_back(x.get<int>());
    }
    s.num("seed", m.almanac.seed);
  }
  if (auto v = o.find("fast_buffer")) {
    Obj s(*v, "fast_buffer");
    auto& f = m.fast;
    s.time("oldest", f.oldest);
    s.num("records", f.records, 0, 0x7FFF);
    s.num("record_words", f.record_words, 1, 0x7FFF);
    s.real("interval_s", f.interval_s);
    // The data interval follows interval_s unless it has a key of its own. The assignment has to
    // stand between the two reads: earlier it would copy the old interval, later it would
    // overwrite a given data_interval_s.
    f.data_interval_s = f.interval_s;
    s.real("data_interval_s", f.data_interval_s);
    s.real("stop_delay_s", f.stop_delay_s);
    s.num("buffer_mb", f.buffer_mb, 0, 65535);
    s.num("power_failures", f.power_failures, -32768, 32767);
    s.num("seed", f.seed);
    if (s.has("header_record_words")) {
      int w = 0;
      s.num("header_record_words", w, 0, 0xFFFF);
      f.header_record_words = w;
    }
  }
  if (auto v = o.find("faults")) read_faults(*v, m.faults);
}

// The text is there for people reading the dump; parse_time skips it and uses week and sow, so
// fractions of a second do not depend on the text format. The library turns a braced list into an
// object when every element is a pair that starts with a string.
json time_json(const GpsTime& t) { return {{"week", t.week}, {"sow", t.sow}, {"text", format_calendar(t)}}; }
// A bare char would be stored by the library as a number. As a one-character string it has the
// form that Obj::letter() expects.
std::string one(char c) { return std::string(1, c); }

}  // namespace

// Changes m in place while reading. After an error m can hold the values read up to that point and
// has not been normalised, so callers should not go on using it. The parsed document stays alive
// for the whole of read_model, as the references and pointers of Obj require. Only JSON and model
// errors become text; other exceptions pass through.
std::string load_model_text(const std::string& text, Model& m) {
  try {
    const json j = json::parse(text);
    read_model(j, m);
  } catch (const json::exception& e) {
    return std::string("model: ") + e.what();
  } catch (const ModelError& e) {
    return e.what();
  }
  return normalise(m);
}

std::string load_model_file(const std::string& path, Model& m) {
  std::ifstream in(path);
  if (!in) return "cannot read model " + path;
  // The stream buffer iterators keep whitespace as it is. The extra parentheses around the first
  // argument stop the line from being parsed as a function declaration. An empty file gives empty
  // text, which the JSON parser rejects, so it comes back as an error message.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return load_model_text(text, m);
}

nlohmann::ordered_json model_to_json(const Model& m) {
  json j;
  j["type"] = m.type;
  j["rid"] = m.rid;
  j["options"] = m.options;
  j["config"] = m.config;
  j["port"] = one(m.port);
  j["bauds"] = m.bauds;
  j["port_rate"] = m.port_rate();
  j["strict_baud"] = m.strict_baud;
  j["require_checksum"] = m.require_checksum;
  j["delete_ms"] = m.delete_ms;
  j["memory_kb"] = m.memory_kb;
  if (m.free_kb) j["free_kb"] = *m.free_kb;
  j["free_kb_now"] = m.computed_free_kb();
  if (m.layout) j["layout"] = *m.layout;
  j["memory_words"] = m.memory_words();
  j["data_end_word"] = m.data_end_word();
  j["almanac_address"] = m.almanac_address;
  j["block_size"] = m.block_size();
  j["time"] = time_json(m.time);
  if (m.last_index) j["last_index"] = *m.last_index;
  if (m.reported_memory_kb) j["reported_memory_kb"] = *m.reported_memory_kb;
  j["system"] = {{"switch", m.switch_value}, {"modem_port", one(m.modem_port)}, {"modem_link", one(m.modem_link)}};
  const auto& u = m.setup;
  j["setup"] = {{"lat_rad", u.lat_rad}, {"lon_rad", u.lon_rad}, {"alt_m", u.alt_m},
                {"interval_s", u.interval_s}, {"data_type", u.data_type}, {"unhealthy", one(u.unhealthy)},
                {"min_sats", u.min_sats}, {"elev_mask", u.elev_mask}, {"clock_steering", one(u.clock_steering)},
                {"block_size_code", u.block_size_code}};
  const auto& p = m.project;
  j["project"] = {{"site", p.site}, {"session", one(p.session)}, {"receiver", p.receiver_name},
                  {"antenna", p.antenna}, {"month", p.month}, {"day", p.day}, {"operator", p.operator_id},
                  {"code", p.code}, {"height_m", p.antenna_height}, {"height2_m", p.antenna_height2},
                  {"recording", one(p.recording)}};
  // Starts as an explicit array so that a model without channels writes [] instead of null, which
  // the reader would refuse as not being a list. The other lists below are started the same way.
  json ch = json::array();
  for (const auto& c : m.tracking.channels)
    ch.push_back({{"prn", c.prn}, {"states", c.states}, {"flagged", c.flagged}, {"lock", c.lock},
                  {"snr", c.snr}, {"azimuth", c.azimuth}, {"elevation", c.elevation}, {"ura", c.ura},
                  {"health", c.health}});
  const auto& t = m.tracking;
  j["tracking"] = {{"signal", one(t.signal)}, {"signal2", one(t.signal2)}, {"utc_offset", t.utc_offset},
                   {"time_valid", t.time_valid}, {"mode", t.mode}, {"channels", ch}};
  const auto& n = m.nav;
  j["nav"] = {{"word0", n.word0}, {"lat_rad", n.lat_rad}, {"lon_rad", n.lon_rad}, {"alt_m", n.alt_m},
              {"pdop", n.pdop}, {"hdop", n.hdop}, {"vdop", n.vdop}, {"tdop", n.tdop}, {"sats", n.sats},
              {"solutions", n.solutions}};
  json list = json::array();
  // All 24 slots are written, whether in use or not, each with its index. Start, end and span go
  // out as plain seconds, a form that seconds_of_day accepts.
  for (std::size_t i = 0; i < 24; ++i) {
    const auto& e = m.sessions.list[i];
    list.push_back({{"index", i}, {"in_use", one(e.in_use)}, {"current", e.current}, {"start", e.start},
                    {"end", e.end}, {"span", e.span}, {"interval_s", e.interval_s}, {"mask", e.mask},
                    {"min_sats", e.min_sats}, {"data_type", e.data_type}});
  }
  j["sessions"] = {{"switch", one(m.sessions.sw)}, {"ref_day", m.sessions.ref_day},
                   {"offset_s", m.sessions.offset_s}, {"list", list}};
  j["sv_select"] = {{"auto", m.sv.auto_value}, {"selected", m.sv.selected}};
  const auto& r = m.rtcm;
  j["rtcm"] = {{"mode", r.mode}, {"port", one(r.port)}, {"code_switch", r.code_switch},
               {"auto_diff", one(r.auto_diff)}, {"station_id", r.station_id}, {"health", r.health},
               {"speed", r.speed}, {"max_age", r.max_age}, {"seq_flag", one(r.seq_flag)},
               {"type6", r.type6}, {"quality", r.quality}, {"msg_types", r.msg_types},
               {"msg_freq", r.msg_freq}, {"eot", r.eot}, {"second_switch", r.second_switch},
               {"fourth_variant", r.fourth_variant}, {"message", r.message}, {"reset", one(r.reset)}};
  json sats = json::array();
  for (const auto& s : m.rtcm_status.sats)
    sats.push_back({{"prn", s.prn}, {"prc", s.prc}, {"rrc", s.rrc}, {"iode", s.iode}, {"s", s.s}, {"ud", s.ud}});
  const auto& rs = m.rtcm_status;
  j["rtcm_status"] = {{"sync", rs.sync}, {"message_type", rs.message_type}, {"age", rs.age}, {"qa", rs.qa},
                      {"sequence", rs.sequence}, {"zcount", rs.zcount}, {"frame_length", rs.frame_length},
                      {"offset", rs.offset}, {"text1", rs.text1}, {"text2", rs.text2}, {"sats", sats}};
  json files = json::array();
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const auto& f = m.files[i];
    // The site is cut at its first NUL, so a name padded with NUL bytes prints without the
    // padding; with no NUL, find() returns npos and substr() keeps the whole text. A word counts
    // as two bytes, and the product is formed in 64 bits: 3000000000 words give 6000000000 bytes,
    // more than 32 bits can hold.
    json e = {{"index", i}, {"serial", f.serial}, {"site", f.site.substr(0, f.site.find('\0'))},
              {"session", one(f.session)}, {"type", f.type}, {"open", time_json(f.open)},
              {"close", time_json(f.close)}, {"size_words", f.size_words}, {"data_bytes", std::uint64_t{f.size_words} * 2},
              {"address", f.address}, {"seed", f.seed}, {"active", f.active},
              {"fill", f.fill == Fill::Random ? "random" : f.fill == Fill::Counter ? "counter" : "zero"}};
    if (f.entry_size) e["entry_size_words"] = *f.entry_size;
    if (!f.content_path.empty()) e["content_file"] = f.content_path;
    files.push_back(e);
  }
  j["files"] = files;
  j["almanac"] = {{"time", time_json(m.almanac.ref)}, {"prns", m.almanac.prns}, {"seed", m.almanac.seed}};
  const auto& fb = m.fast;
  j["fast_buffer"] = {{"oldest", time_json(fb.oldest)}, {"records", fb.records}, {"record_words", fb.record_words},
                      {"interval_s", fb.interval_s}, {"data_interval_s", fb.data_interval_s},
                      {"stop_delay_s", fb.stop_delay_s}, {"buffer_mb", fb.buffer_mb},
                      {"power_failures", fb.power_failures}, {"seed", fb.seed}};
  // Added after the object is built because a braced list cannot leave out an entry; the key stays
  // away when the optional is empty.
  if (fb.header_record_words) j["fast_buffer"]["header_record_words"] = *fb.header_record_words;
  const auto& x = m.faults;
  json fj = {{"noise_bytes", x.noise_bytes}, {"fault_transfer", x.fault_transfer}, {"corrupt_rate", x.corrupt_rate},
             {"corrupt_rate_in", x.corrupt_rate_in}, {"silent_naks", x.silent_naks}, {"no_answer", x.no_answer},
             {"nak_commands", x.nak_commands}, {"silent_prt", x.silent_prt}, {"reply_delay_ms", x.reply_delay_ms}, {"chatty_ms", x.chatty_ms},
             {"chatty_in_transfer", x.chatty_in_transfer}, {"hangup_downtime_ms", x.hangup_downtime_ms},
             {"seed", x.seed}};
  // Pairs each JSON key with its fault so that one loop can write them all. The names must match
  // those in read_faults, and a new block fault needs a line in both places. The pointers lead
  // into m, which outlives the table.
  const std::pair<const char*, const BlockFault*> bf[] = {
      {"corrupt_sum", &x.corrupt_sum}, {"bad_complement", &x.bad_complement}, {"skip_block", &x.skip_block},
      {"dup_block", &x.dup_block}, {"short_frame", &x.short_frame}, {"noise", &x.noise},
      {"can_after", &x.can_after}, {"eot_after", &x.eot_after}, {"hangup_after", &x.hangup_after},
      {"sum_swap", &x.sum_swap}, {"delete_nak", &x.delete_nak}, {"delete_keep", &x.delete_keep}};
  if (x.sum_swap_transfer > 0) fj["sum_swap_transfer"] = x.sum_swap_transfer;
  if (x.refuse_transfer > 0) fj["refuse_transfer"] = x.refuse_transfer;
  // A block number of 0 means the fault is not set, so its key is left out; block_fault asks for K
  // >= 1 when reading.
  for (const auto& [name, f] : bf)
    if (f->block > 0) fj[name] = describe(*f);
  json screens = json::array();
  for (const auto& sf : x.screen) {
    // Indexed by the numeric value of the kind, so the order must match the declaration of
    // ScreenFaultKind, and a new kind needs its name at the same position.
    static const char* const kinds[] = {"sum", "short", "silent", "length"};
    // Builds the "KIND,SCREEN,COUNT" text that read_faults takes: the first kind with screen 5 and
    // 2 remaining gives "sum,5,2", and a negative screen is written as "any". The count is what
    // remains at the time of the dump. Only the length kind carries a fourth field, its value.
    std::string t = std::string(kinds[static_cast<int>(sf.kind)]) + "," +
                    (sf.screen < 0 ? std::string("any") : std::to_string(sf.screen)) + "," +
                    std::to_string(sf.remaining < 0 ? 0 : sf.remaining);
    if (sf.kind == ScreenFaultKind::Length) t += "," + std::to_string(sf.value);
    screens.push_back(t);
  }
  if (!screens.empty()) fj["screen"] = screens;
  j["faults"] = fj;
  return j;
}

}  // namespace rxsim
