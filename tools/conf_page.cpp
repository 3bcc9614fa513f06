/*
 * Builds the manual page of the configuration file as roff text. The keys part is generated from
 * the field tables of the config record types: ConfPage starts at the root record, Keys writes a
 * paragraph for each field, and Below descends into sections and lists, passing down the record
 * that holds the defaults and whether a command acts on the section. Each field is paired with its
 * documentation by position, which a compile-time check guards. Defaults are read through untyped
 * record pointers, with the field's kind choosing the type. The prose on loading, write-back and
 * examples is fixed text kept by hand.
 */
#include "conf_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/manual.h"
#include "config/api_section.h"
#include "config/dhcp_section.h"
#include "config/fields.h"
#include "config/image_mounts.h"
#include "config/nfs_section.h"
#include "config/paths_section.h"
#include "config/subnet.h"
#include "config/text_table.h"

namespace tovrik::tools {
namespace {

using config::Field;
using config::FieldDoc;
using config::FieldKind;
using config::RecordType;

// A record type with the documentation of its fields.
struct Described {
  // Serves as the lookup key: DocsOf compares this address and not the contents.
  const RecordType* type;
  // Does not own the entries; they live in the static array inside Describe.
  std::span<const FieldDoc> docs;
};

// Runs at compile time only. Keys and Below take docs[i] for fields[i], so a missing or swapped
// entry would put one key's text under another; this turns that into a build error.
template <config::Record R>
consteval bool DocsNameTheFields() {
  constexpr auto fields = R::Fields();
  constexpr auto docs = R::Docs();
  // Sizes are compared first so that the loop below cannot index past the end of docs.
  if (fields.size() != docs.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key != docs[i].key) return false;
  }
  return true;
}

template <config::Record R>
Described Describe() {
  static_assert(DocsNameTheFields<R>(), "Docs() must name the keys of Fields(), in their order");
  // Static because the returned span points into it; a plain local array would be gone once the
  // function returns.
  static constexpr auto kDocs = R::Docs();
  return {&config::kRecordType<R>, kDocs};
}

// Every record type of the configuration (the dnsmasq section is a DHCPConf).
const Described kDescribed[] = {
    Describe<config::TovrikYaml>(),    Describe<config::TovrikConf>(),
    Describe<config::APIConf>(),       Describe<config::DHCPConf>(),
    Describe<config::TFTPConf>(),      Describe<config::NFSConf>(),
    Describe<config::NFSExportConf>(), Describe<config::SSHConf>(),
    Describe<config::MountEntry>(),    Describe<config::BuildConfig>(),
};

// Finds the documentation by a linear search over the few record types. A new record type that a
// section or list refers to also needs a row in kDescribed, or the page fails here.
std::span<const FieldDoc> DocsOf(const RecordType* type) {
  for (const Described& d : kDescribed) {
    if (d.type == type) return d.docs;
  }
  std::fprintf(stderr, "man_pages: a record type without Docs()\n");
  // Ends the program instead of returning an empty span, which the callers would index by field
  // number.
  std::exit(1);
}

// The words "(below)" rely on Below writing a subsection for just these two kinds. There is no
// default case, so a compiler that checks enum switches can report a kind added later.
std::string_view KindText(FieldKind kind) {
  switch (kind) {
    case FieldKind::kText:
      return "A text.";
    case FieldKind::kInteger:
      return "An integer.";
    case FieldKind::kSwitch:
      return "A switch: true or false.";
    case FieldKind::kTextList:
      return "A list of texts.";
    case FieldKind::kSubnetList:
      return "A list of subnets in CIDR form.";
    case FieldKind::kTextMap:
      return "A mapping of texts to texts.";
    case FieldKind::kSection:
      return "A section (below).";
    case FieldKind::kRecordList:
      return "A list of entries (below).";
  }
  return "";
}

// No parts give an empty string, which ValueText's callers take as having no value; "a" and "b"
// give "a, b".
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The fields of an entry that are not empty, as "key value" words.
std::string EntryText(const RecordType& type, const void* rec);

// A field's value after defaults as the page shows it; empty when it has none.
std::string ValueText(const Field& f, const void* rec) {
  // rec must point to the record that f belongs to, and the type asked of f.of must be the one
  // stored for that kind; the pointer is untyped, so the compiler cannot check either.
  switch (f.kind) {
    case FieldKind::kText:
      return f.of<std::string>(rec);
    case FieldKind::kInteger: {
      const auto v = f.of<std::int64_t>(rec);
      // Zero counts as not set, so such a field shows no number on the page.
      return v == 0 ? "" : std::to_string(v);
    }
    case FieldKind::kSwitch: {
      const auto& v = f.of<std::optional<bool>>(rec);
      // Three states: an absent switch gives an empty text, while one set to false gives "false"
      // and so is shown as a default.
      return v ? (*v ? "true" : "false") : "";
    }
    case FieldKind::kTextList:
      return Join(f.of<std::vector<std::string>>(rec));
    case FieldKind::kSubnetList: {
      std::vector<std::string> nets;
      for (const config::IPNet& net : f.of<std::vector<config::IPNet>>(rec)) {
        nets.push_back(net.ToText());
      }
      return Join(nets);
    }
    case FieldKind::kTextMap: {
      // By the keys' bytes, not in the order the file holds them.
      std::vector<config::TextTable::value_type> byKey;
      for (const config::TextTable::value_type e : f.of<config::TextTable>(rec)) byKey.push_back(e);
      // Pairs compare by key first. Only this copy is sorted; the table itself keeps its order.
      std::sort(byKey.begin(), byKey.end());
      std::vector<std::string> entries;
      for (const auto& [key, value] : byKey) {
        entries.push_back(std::string(key) + " " + std::string(value));
      }
      return Join(entries);
    }
    case FieldKind::kSection:
      // A section has no one-line value; its keys get a subsection of their own.
      return "";
    case FieldKind::kRecordList: {
      // The element type is not known here, so the size and the entries are reached through the
      // field's list functions on the address of the list.
      const void* list = f.in(rec);
      std::vector<std::string> entries;
      for (std::size_t i = 0; i < f.list->size(list); ++i) {
        // The parentheses keep the commas between an entry's fields apart from those between
        // entries.
        entries.push_back("(" + EntryText(*f.record, f.list->Entry(list, i)) + ")");
      }
      return Join(entries);
    }
  }
  return "";
}

// Calls ValueText for each field, which calls back here for lists inside an entry. Fields without
// a value are left out together with their key.
std::string EntryText(const RecordType& type, const void* rec) {
  std::vector<std::string> parts;
  for (const Field& f : type.fields) {
    if (std::string v = ValueText(f, rec); !v.empty())
      parts.push_back(std::string(f.key) + " " + v);
  }
  return Join(parts);
}

// "config, config --all" as "\fBtovrik config\fR and \fBtovrik config \-\-all\fR".
std::string Commands(std::string_view usedBy) {
  std::vector<std::string> names;
  // For "config, config --all" the first separator is at 6, so the next name starts at 8; no
  // further one is found, end becomes the length 20, and pos = 22 stops the loop. An empty usedBy
  // would still give one name, so Keys calls this only when there is one.
  for (std::size_t pos = 0; pos <= usedBy.size();) {
    const std::size_t end = std::min(usedBy.find(", ", pos), usedBy.size());
    // The font codes are added after Roff has run, so that their backslashes are not escaped along
    // with the command's text.
    names.push_back("\\fB" + Roff("tovrik " + std::string(usedBy.substr(pos, end - pos))) + "\\fR");
    pos = end + 2;
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The test for the first name comes before the one for the last, so a single name gets no
    // "and"; three give "a, b and c".
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return out;
}

// One tagged paragraph per key: what it is for, its kind, its default and
// the command that acts on it. rec holds the defaults, or is null for the
// entries of a list, which take none. used: the section is acted on at all.
std::string Keys(const RecordType& type, const void* rec, bool used, const Facts& facts) {
  // Has the same length and order as type.fields, as checked at compile time, so one index serves
  // both.
  const std::span<const FieldDoc> docs = DocsOf(&type);
  std::string out;
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const Field& f = type.fields[i];
    const FieldDoc& doc = docs[i];
    out += ".TP\n\\fB" + Roff(f.key) + "\\fR\n" + Inline(doc.text, facts) + "\n";
    out += std::string(KindText(f.kind));
    if (f.kind != FieldKind::kSection) {
      // A null record must not reach ValueText, which reads through the pointer.
      const std::string value = rec != nullptr ? ValueText(f, rec) : "";
      if (!value.empty()) {
        out += " Default: \\fB" + Roff(value) + "\\fR.";
      } else if (f.kind == FieldKind::kSwitch) {
        // Also reached for switches in list entries, where rec is null.
        out += " Absent by default, which reads as false.";
      } else {
        out += " No default.";
      }
    }
    if (!f.omitEmpty()) out += " Always written back, also when empty.";
    out += "\n";
    // used comes from the enclosing section and overrides the field's own list: inside a section
    // that no command acts on, a key gets no "Used by" line even if its documentation names
    // commands.
    if (used && !doc.usedBy.empty()) {
      out += "Used by " + Commands(doc.usedBy) + ".\n";
    } else if (f.kind != FieldKind::kSection && f.kind != FieldKind::kRecordList) {
      out += "No command of this tool acts on it; the file carries it.\n";
    }
  }
  return out;
}

// The subsections below a record: its sections and lists of entries, in
// field order, each followed by its own.
std::string Below(const RecordType& type, const void* rec, bool used, const Facts& facts) {
  const std::span<const FieldDoc> docs = DocsOf(&type);
  std::string out;
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const Field& f = type.fields[i];
    // Once false it stays false for everything deeper, whatever the documentation of the inner
    // fields says.
    const bool fieldUsed = used && !docs[i].usedBy.empty();
    if (f.kind == FieldKind::kSection) {
      // A null rec stays null for the sections inside a list entry, so their keys show no defaults
      // either.
      const void* section = rec != nullptr ? f.section->Value(f.in(rec)) : nullptr;
      out += ".SS \"Section " + Roff(f.key) + "\"\n" + Keys(*f.record, section, fieldUsed, facts);
      // Comes right after the section's own keys, so nested subsections follow their parent before
      // the next field is taken.
      out += Below(*f.record, section, fieldUsed, facts);
    } else if (f.kind == FieldKind::kRecordList) {
      out +=
          ".SS \"Entries of " + Roff(f.key) + "\"\n" + Keys(*f.record, nullptr, fieldUsed, facts);
      // Entries have no default record, hence the null; the page describes their keys once and not
      // per entry.
      out += Below(*f.record, nullptr, fieldUsed, facts);
    }
  }
  return out;
}

// States by hand what loading and detection do. Nothing here compares it with that behaviour, so a
// change there has to be repeated in this text.
constexpr std::string_view kDescription =
    "*{conf}* configures `tovrik`(8), the control tool of a TovRIK cluster's controller node. "
    "Another file can be named by `--tovrikconf` or by the environment variable *TOVRIK_CONF*.\n"
    "\n"
    "The file is one YAML document whose root is a mapping. Keys are lower-case words apart at "
    "blanks (`tls port`); the keys of a section are a mapping below the section's key. The file "
    "is read over built-in defaults: a key that the file leaves out keeps its default, so the "
    "file needs only what differs. A key given as null (nothing after the colon, or *~*) keeps "
    "the default too, but a switch given as null is absent, which reads as false. A key that "
    "names no setting is ignored, with a warning that names its line, column and key path. A "
    "key given twice in one mapping, a value of the wrong kind (a list for a text, a word that "
    "is no switch) or a text under `allowed subnets` that is no CIDR subnet make the file fail "
    "to load: the command does not run.\n"
    "\n"
    "Switches are written true or false (also True, TRUE, yes, on and their opposites). A list "
    "given in the file replaces the default list whole, and so does the `ipxe` mapping of the "
    "`tftp` section; a section given in the file keeps the defaults of the keys it leaves out.\n"
    "\n"
    "Every command reads the file before it does its work. Where the file leaves out `ipaddr`, "
    "`netmask` or `network`, they are detected from the host: the address is the local address "
    "of the host's route to 192.0.2.1, the netmask comes from the network interface that is up "
    "and holds the address, the network from both. An `ipaddr` in CIDR form (10.0.0.5/24) "
    "gives `netmask` and `network` when they are left out; an `ipaddr6` in CIDR form gives "
    "`prefixlen6`.";

// Also kept by hand. The name tovrik.conf.old appears again in the FILES part of ConfPage, and the
// two must agree.
constexpr std::string_view kWritingBack =
    "When the detection filled in `ipaddr`, `netmask` or `network`, `tovrik config` writes the "
    "file back, so that later runs read the values. The written file holds the whole "
    "configuration as loaded, in the order of the keys below: every key that is not empty, the "
    "defaults and the detected values included, and the keys marked as always written. Keys "
    "that named no setting are not written, and a warning lists them.\n"
    "\n"
    "Comments are not kept. When the text that was read held comments, it is kept beside the "
    "file as *tovrik.conf.old* (replaced at each such write-back), and a warning says so; copy "
    "what you want to keep back into the file by hand. A file that gives all three network "
    "settings is never written back, so an admin's file with comments stays as it is once it "
    "names the controller's address, netmask and network.\n"
    "\n"
    "The new text is written to *.tovrik.conf.new* beside the file, flushed and renamed over "
    "it; it keeps the file's owner, mode and extended attributes. Where that cannot be done, "
    "the new text is first written and flushed beside it as *.tovrik.conf.rewrite* and then "
    "copied into the file; the next run that reads the file finishes a rewrite that was cut "
    "short. Only a regular file is written back, only while its name still holds the file that was "
    "read, and "
    "a failure is a warning only. See `tovrik-config`(8).";

constexpr commands::ManualItem kExamples[] = {
    {"A controller that detects its address",
     "  tovrik:\n"
     "    tls: true\n"
     "    systemd name: tovrikd\n"
     "  fqdn: controller.cluster.example\n"
     "\n"
     "`tovrik config --all` detects the address, netmask and network, writes them into the file, "
     "makes the server's key store and restarts and enables tovrikd.service."},
    {"A controller with a fixed address",
     "  ipaddr: 10.0.0.1/24\n"
     "  dhcp:\n"
     "    enabled: false\n"
     "\n"
     "Nothing is detected and the file is never written back: the address is 10.0.0.1, the "
     "netmask 255.255.255.0 and the network 10.0.0.0. `tovrik config dhcp` warns that the host "
     "is not the DHCP controller."},
    {"Moving the OCI blob cache",
     "  paths:\n"
     "    cachedir: /srv/cache\n"
     "\n"
     "`tovrik clean` then empties */srv/cache/tovrik*."},
};

}  // namespace

// Puts the page together in the order of its sections. facts must supply date, version and conf
// for the direct lookups, besides the names in braces used by the prose. defaults is only read,
// and its address is the record from which Keys and Below take the default values.
std::string ConfPage(const config::TovrikYaml& defaults, const Facts& facts) {
  // The title line has to come first, since the man macros set up the page from it. The quotes
  // hold arguments with blanks together.
  std::string page = ".TH TOVRIK.CONF 5 " + facts.at("date") + " \"tovrik " + facts.at("version") +
                     "\" \"File Formats Manual\"\n";
  page += ".SH NAME\ntovrik.conf \\- configuration file of the tovrik control tool\n";
  page += ".SH SYNOPSIS\n.I " + Roff(facts.at("conf")) + "\n";
  page += ".SH DESCRIPTION\n" + Paragraphs(kDescription, facts, ".PP\n", ".PP\n");
  const RecordType& root = config::kRecordType<config::TovrikYaml>;
  // The root counts as used; Below narrows that for each section. This call lists just the
  // top-level keys, and the subsections that they refer to as "below" come from the next line.
  page += ".SH KEYS\n.SS \"Top level\"\n" + Keys(root, &defaults, true, facts);
  page += Below(root, &defaults, true, facts);
  page += ".SH \"WRITING BACK\"\n" + Paragraphs(kWritingBack, facts, ".PP\n", ".PP\n");
  page += ".SH FILES\n";
  page += Tagged("*{conf}*", "The configuration file.", facts);
  page += Tagged("*{start}*",
                 "The starting configuration, with comments, that the package copies to {conf} "
                 "when none is there.",
                 facts);
  page += Tagged("*{confdir}/tovrik.conf.old*",
                 "The text read before the last write-back, kept when it held comments.", facts);
  page += ".SH EXAMPLES\n";
  for (const commands::ManualItem& item : kExamples) page += Tagged(item.tag, item.text, facts);
  page += ".SH \"SEE ALSO\"\n.BR tovrik (8),\n.BR tovrik\\-config (8)\n";
  return page;
}

}  // namespace tovrik::tools
