// The save (86), load (54) and discard (87) commands: data blocks built from variables and
// layer images, written to save files and memory slots and read back.
#include "commands/save_commands.h"

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "persistence/layer_image_record.h"
#include "persistence/save_data.h"
#include "persistence/save_names.h"
#include "persistence/variable_records.h"
#include "presentation/message_box.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"
#include "vm/variable_store.h"

namespace kestro {

namespace {

constexpr int64_t kPackSlots = 99999;
constexpr int kErrorVariableHasNoSlot = 108010;
constexpr int kErrorSystemVariableReadOnly = 101150;
constexpr int kErrorLayerNotFound = 101250;
constexpr int kErrorImageWithoutLayer = 108050;
constexpr int kErrorVariableIntoLayer = 108100;
constexpr const char* kMemoryName = "(mem)";

// The parameters that save and load share, by command.
struct Parameters {
  int command, file, slot, dno, target, layer, layer_number;
};
constexpr Parameters kSave{command::save_data,
                           parameter::save_data::file,
                           parameter::save_data::slot,
                           parameter::save_data::dno,
                           parameter::save_data::target,
                           parameter::save_data::layer,
                           parameter::save_data::layer_number};
constexpr Parameters kLoad{command::load_data,
                           parameter::load_data::file,
                           parameter::load_data::slot,
                           parameter::load_data::dno,
                           parameter::load_data::target,
                           parameter::load_data::layer,
                           parameter::load_data::layer_number};

class SaveCommand {
 public:
  SaveCommand(SaveCommandContext& c, const Parameters& p) : c_(c), d_(c.dispatch), p_(p) {}

 protected:
  std::string_view command_name() const { return c_.script.commands.name(p_.command); }
  std::string parameter_name(int k) const {
    const CommandDefinition* def = c_.script.commands.definition(p_.command);
    return def && size_t(k) < def->parameters.size() ? def->parameters[size_t(k)].name : "";
  }
  int report(int number, std::initializer_list<FormatArg> args = {}) {
    c_.errors.report_error_at(number, true, args);
    return -1;
  }
  // A plain message box that ends the command; the run goes on. `logged` names the condition
  // in the log with its number, since the box has none.
  int box(const std::string& text_sjis, int logged = 0,
          std::initializer_list<FormatArg> args = {}) {
    show_message_box(c_.platform, "", text_sjis);
    if (logged) c_.errors.log_error_at(logged, false, args);
    return -1;
  }

  // The full path of the layer parameters, "" when there is none; false after a report.
  bool layer_path(std::string& path) {
    const auto name = d_.text(p_.layer);
    if (!name) return true;
    std::string full(*name);
    if (const int64_t* n = d_.number(p_.layer_number))
      full = graphics::numbered_layer_name(full, *n);
    return graphics::normalize_layer_path(path, full, c_.layers.current_directory, false,
                                          &c_.errors) >= 0;
  }
  // The stored save name; false after a report.
  bool save_name(std::string& stored) {
    const std::string_view name = d_.text(p_.file).value_or(std::string_view());
    switch (const int rc = stored_save_name(name, stored)) {
      case 0:
        return true;
      case kErrorSaveNameNotAName:
        report(rc, {FormatArg(command_name()), FormatArg(name)});
        return false;
      default:
        report(rc);
        return false;
    }
  }
  // The slot parameter: -1 when absent, the slot, kPackSlots, or -2 after a report.
  int64_t slot_number(bool allow_pack) {
    const int64_t* s = d_.number(p_.slot);
    if (!s) return -1;
    if ((*s >= 0 && *s < kSaveSlots) || (allow_pack && *s == kPackSlots)) return *s;
    report(kErrorSlotNumber,
           {FormatArg(command_name()), FormatArg(parameter_name(p_.slot)), FormatArg(*s)});
    return -2;
  }
  // The DNO parameter: 0 when absent, the DNO, or -1 after a report.
  int dno_number() {
    const int64_t* n = d_.number(p_.dno);
    if (!n) return 0;
    if (*n >= 1 && *n <= kMaxDno) return int(*n);
    report(kErrorDnoNumber,
           {FormatArg(command_name()), FormatArg(parameter_name(p_.dno)), FormatArg(*n)});
    return -1;
  }
  // The variable that the target parameter names, null after a report (or when absent, with
  // `absent` set).
  VariableSlot* target(VariableReference& ref, bool& absent) {
    const int p = d_.argument_given(p_.target);
    absent = p == 0;
    if (absent) return nullptr;
    ref = d_.argument(p).reference;
    VariableSlot* slot = c_.script.variables.slot(ref.target_id);
    if (!slot) report(kErrorVariableHasNoSlot);
    return slot;
  }

  SaveCommandContext& c_;
  Dispatcher& d_;
  const Parameters& p_;
};

// --- save (86) -------------------------------------------------------------------------------

class Save : SaveCommand {
 public:
  explicit Save(SaveCommandContext& c) : SaveCommand(c, kSave) {}

  int run() {
    if (d_.read_arguments(command::save_data) != 0) return -1;
    std::string path;
    if (!layer_path(path)) return -1;
    graphics::LayerNode* layer = nullptr;
    if (!path.empty()) {
      layer = c_.layers.find_node(c_.layers.root(), path, 0);
      if (!layer || !layer->record)
        return report(kErrorLayerNotFound, {FormatArg(command_name()), FormatArg(path)});
    }
    std::string name;
    const bool to_file = d_.argument_given(p_.file);
    if (to_file && !save_name(name)) return -1;
    const int64_t slot = slot_number(true);
    if (slot == -2) return -1;
    if (slot == kPackSlots) return c_.saves.pack_slots() ? 0 : box(utf8_to_sjis("圧縮エラー."));
    const int dno = dno_number();
    if (dno < 0) return -1;
    if (dno > 0 && build(dno, layer) != 0) return -1;
    if (slot >= 0) {
      c_.saves.write_slot(int(slot));
    } else if (to_file) {
      return write_file(name);
    }
    return 0;
  }

 private:
  int build(int dno, graphics::LayerNode* layer) {
    if (c_.saves.built(dno))
      return report(kErrorDnoBuilt,
                    {FormatArg(command_name()), FormatArg(parameter_name(p_.dno)), FormatArg(dno)});
    namespace s = parameter::save_data;
    // The class flags form a grid of class 1..4 by type integer, real, text; the highest class
    // and the highest type that any flag names choose the variables.
    int cls = 0, type = 0;
    for (int t = 0; t < 3; ++t)
      for (int k = 0; k < 4; ++k)
        if (d_.argument_given(s::int_class1 + 4 * t + k)) {
          cls = std::max(cls, k + 1);
          type = std::max(type, t + 1);
        }
    if (cls > 0) {
      std::vector<InnerRecord> records;
      VariableStore& store = c_.script.variables;
      // System variables hold no state of the game: their values come from the engine.
      for (int32_t id = kFirstScriptVariableId; id < store.slot_count(); ++id) {
        const VariableSlot* v = store.slot(id);
        if (v->attribute == cls && v->type == VariableType(type) && id <= UINT16_MAX)
          records.push_back({uint16_t(id), encode_whole_variable(*v)});
      }
      c_.saves.build(dno, variables_block(records));
      return 0;
    }
    if (layer) {
      std::vector<uint8_t> block = layer_image_block(*layer->record);
      if (block.empty()) return box(utf8_to_sjis("メモリ不足です."));
      c_.saves.build(dno, std::move(block));
      return 0;
    }
    VariableReference ref;
    bool absent = false;
    const VariableSlot* v = target(ref, absent);
    if (absent) return report(kErrorNothingToSave, {FormatArg(command_name()), FormatArg(dno)});
    if (!v) return -1;
    const std::vector<uint8_t> record =
        ref.whole ? encode_whole_variable(*v) : encode_variable_element(*v, ref.target_element);
    c_.saves.build(dno, variable_block(uint16_t(ref.target_id), record));
    return 0;
  }

  int write_file(const std::string& name) {
    SaveFailure f;
    switch (const int rc = c_.saves.write_file(name, f)) {
      case 0:
        return 0;
      case kErrorSaveCreate:
        return report(kErrorSaveCreate, {FormatArg(command_name()), FormatArg(name),
                                         FormatArg(f.system_error), FormatArg(f.detail)});
      case kBadEntryDno:
        return box(format_message(utf8_to_sjis("( DNO = %d ) 不正なDNO番号を検出しました。"),
                                  {FormatArg(f.bad_dno)}));
      case kErrorDamagedBlock:
        return report(kErrorDamagedBlock, {FormatArg(name), FormatArg(0)});
      default:
        return report(rc);
    }
  }

  static constexpr int kErrorDnoBuilt = 102170;
};

// --- load (54) -------------------------------------------------------------------------------

class Load : SaveCommand {
 public:
  explicit Load(SaveCommandContext& c) : SaveCommand(c, kLoad) {}

  int run() {
    if (d_.read_arguments(command::load_data) != 0) return -1;
    std::string path;
    if (!layer_path(path)) return -1;
    const int64_t slot = slot_number(false);
    if (slot == -2) return -1;
    if (slot < 0 && !save_name(name_)) return -1;
    if (slot >= 0) name_ = kMemoryName;
    const int dno = dno_number();
    if (dno < 0) return -1;
    // Without a DNO there is no table entry to read (the unguarded form read the table's
    // 1024 field as an offset).
    if (dno == 0)
      return report(kErrorDnoNumber,
                    {FormatArg(command_name()), FormatArg(parameter_name(p_.dno)), FormatArg(0)});
    std::vector<uint8_t> block;
    SaveFailure f;
    const int rc = slot >= 0 ? c_.saves.read_slot_block(int(slot), dno, block)
                             : c_.saves.read_file_block(name_, dno, block, f);
    switch (rc) {
      case 0:
        break;
      case kErrorSaveOpen:
        return report(
            rc, {FormatArg(command_name()), FormatArg(parameter_name(p_.file)), FormatArg(name_)});
      case kErrorDnoAbsent:
        // Shown, but the game goes on: a save that lacks one block is a state the game can
        // handle (the command ends with 0 where every other refusal ends with -1).
        c_.errors.report_error_at(rc, false);
        return 0;
      case kErrorDamagedBlock:
        return report(rc, {FormatArg(name_), FormatArg(dno)});
      default:
        return report(rc);
    }
    if (slot < 0 && dno == kSlotPackageDno)
      return c_.saves.unpack_slots(block) == 0
                 ? 0
                 : box("Load Error.", kErrorDamagedBlock, {FormatArg(name_), FormatArg(dno)});
    if (block[0] == uint8_t(BlockType::layer_image)) {
      if (path.empty()) return report(kErrorImageWithoutLayer);
      return restore_layer(path, dno, block);
    }
    OpenedBlock opened;
    if (const int open = open_block(block, opened)) return refuse_block(open, dno, block);
    if (opened.type == BlockType::variables) {
      if (restore_variables(opened.inner) != 0) return -1;
      return -1;  // the turn ends here, without an error
    }
    if (!path.empty()) return report(kErrorVariableIntoLayer);
    VariableReference ref;
    bool absent = false;
    VariableSlot* v = target(ref, absent);
    if (absent) return report(kErrorVariableHasNoSlot);
    if (!v) return -1;
    if (ref.target_id < kFirstScriptVariableId) return report(kErrorSystemVariableReadOnly);
    VariableRecord record;
    if (refuse_record(read_variable_record(opened.record, *v, ref.whole != 0, record), *v))
      return -1;
    apply_variable_record(std::move(record), *v, ref.whole != 0, ref.target_element);
    return 0;
  }

 private:
  int refuse_block(int rc, int dno, const std::vector<uint8_t>& block) {
    const FormatArg logged[] = {FormatArg(name_), FormatArg(dno)};
    switch (rc) {
      case kInflateFailed:
        return box("Uncompress Error.", kErrorDamagedBlock, {logged[0], logged[1]});
      case kSnappyFailed:
        return box("Snp Uncompress Error.", kErrorDamagedBlock, {logged[0], logged[1]});
      case kNoMemory: {
        if (name_ != kMemoryName) return box(utf8_to_sjis("[Load]メモリ不足エラーです。"), 100010);
        const BlockHeader h = read_block_header(block.data());
        return box(format_message(utf8_to_sjis("[Load]メモリ不足エラーです。VAL_ID=%d :%u, %u"),
                                  {FormatArg(dno), FormatArg(h.stored), FormatArg(h.raw)}),
                   100010);
      }
      default:
        return report(kErrorDamagedBlock, {logged[0], logged[1]});
    }
  }

  // Reports why a record cannot be applied to `v`; false when it can.
  bool refuse_record(int rc, const VariableSlot& v) {
    switch (rc) {
      case 0:
        return false;
      case kErrorSavedTypeMismatch:
        report(rc, {FormatArg(command_name()), FormatArg(value_type_name(v.type))});
        return true;
      case kSavedTextTooLong:
        box(format_message(
            utf8_to_sjis("※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\nこのままこのセーブファイ"
                         "ルを読み込むと、予期せぬ動作をおこなう恐れがあります。\r\n読み込みを強"
                         "制的に中断します。"),
            {FormatArg(name_)}));
        return true;
      default:
        report(rc);
        return true;
    }
  }

  // Every inner record is read and checked before the first is applied, so a damaged or
  // outdated block changes no variable.
  int restore_variables(std::vector<InnerRecord>& inner) {
    VariableStore& store = c_.script.variables;
    std::vector<std::pair<VariableSlot*, VariableRecord>> ready;
    ready.reserve(inner.size());
    for (const InnerRecord& r : inner) {
      // Saves made by other builds may carry system variables; their values are the engine's.
      if (r.variable < kFirstScriptVariableId) continue;
      VariableSlot* v = store.slot(r.variable);
      if (!v) return report(kErrorMalformedRecord);
      VariableRecord record;
      if (refuse_record(read_variable_record(r.record, *v, true, record), *v)) return -1;
      ready.emplace_back(v, std::move(record));
    }
    for (auto& [v, record] : ready) apply_variable_record(std::move(record), *v, true, 0);
    return 0;
  }

  // The layer is made anew with the saved size and pixels, which are decompressed straight into
  // its new buffer; the old layer (whose z-order the new one keeps) goes only once they are
  // whole.
  int restore_layer(const std::string& path, int dno, const std::vector<uint8_t>& block) {
    graphics::LayerTree& tree = c_.layers;
    graphics::PixelBuffer pixels;
    SavedImage image;
    const int rc = load_layer_image_block(block, [&](int32_t w, int32_t h) -> uint8_t* {
      image.width = w;
      image.height = h;
      return tree.allocate_pixels(pixels, w, h, path) == 0 ? pixels.data() : nullptr;
    });
    if (rc == -1) return -1;
    if (rc == kErrorBadImageRecord) return report(rc);
    if (rc != 0) return refuse_block(rc, dno, block);
    int64_t z_order = 0;
    if (graphics::LayerNode* old = tree.find_node(tree.root(), path, 0)) {
      z_order = old->z_order;
      tree.mark_whole(old);
      tree.delete_node(old);
    }
    graphics::LayerNode* node = tree.create_node(tree.root(), path, 0, z_order);
    if (!node) return -1;
    graphics::LayerRecord* r = tree.create_record(node);
    if (!r) {
      tree.delete_node(node);
      return -1;
    }
    r->source = std::move(pixels);
    r->width = r->base_width = image.width;
    r->height = r->base_height = image.height;
    r->pixels = &r->source;
    tree.mark_whole(node);
    return 0;
  }

  std::string name_;
};

int save_handler(SaveCommandContext& c) {
  return Save(c).run();
}

int load_handler(SaveCommandContext& c) {
  return Load(c).run();
}

int discard_handler(SaveCommandContext& c) {
  if (c.dispatch.read_arguments(command::discard_data) != 0) return -1;
  c.saves.discard();
  return 0;
}

}  // namespace

void bind_save_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::save_data] = &bound<&EngineCommandContext::saves, save_handler>;
  h[command::load_data] = &bound<&EngineCommandContext::saves, load_handler>;
  h[command::discard_data] = &bound<&EngineCommandContext::saves, discard_handler>;
}

}  // namespace kestro
