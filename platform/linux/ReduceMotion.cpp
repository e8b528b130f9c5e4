#include "platform/linux/ReduceMotion.h"

#include <gio/gio.h>

#include <utility>
#include <vector>

namespace platform {

struct ReduceMotionSetting::Impl {
  GSettings* settings = nullptr;
  gulong handler = 0;
  bool reduce = false;
  int nextId = 1;
  std::shared_ptr<Watch::Listeners> listeners = std::make_shared<Watch::Listeners>();

  ~Impl() {
    if (settings) {
      if (handler) g_signal_handler_disconnect(settings, handler);
      g_object_unref(settings);
    }
  }

  void read() { reduce = !g_settings_get_boolean(settings, enableAnimationsKey); }

  static void changed(GSettings*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const bool before = self->reduce;
    self->read();
    if (self->reduce == before) return;
    // A listener may end its own watch or another's while it runs: call a copy.
    const auto keep = self->listeners;
    std::vector<Listener> calls;
    for (const auto& [id, fn] : *keep) calls.push_back(fn);
    const bool now = self->reduce;
    for (const auto& fn : calls)
      if (fn) fn(now);
  }
};

ReduceMotionSetting::ReduceMotionSetting(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReduceMotionSetting::~ReduceMotionSetting() = default;

std::shared_ptr<ReduceMotionSetting> ReduceMotionSetting::open(const std::filesystem::path* schemaDir) {
  auto impl = std::make_unique<Impl>();
  GSettingsSchemaSource* source = nullptr;
  if (schemaDir) {
    GError* error = nullptr;
    source = g_settings_schema_source_new_from_directory(schemaDir->c_str(), nullptr, FALSE, &error);
    if (error) g_error_free(error);
  } else if (GSettingsSchemaSource* system = g_settings_schema_source_get_default()) {
    source = g_settings_schema_source_ref(system);
  }
  // Looked up first, so that a desktop without the schema answers false instead of aborting in GSettings.
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, interfaceSchema, TRUE) : nullptr;
  if (schema && g_settings_schema_has_key(schema, enableAnimationsKey)) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, enableAnimationsKey);
    const bool boolean = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
    g_settings_schema_key_unref(key);
    if (boolean) {
      impl->settings = g_settings_new_full(schema, nullptr, nullptr);
      impl->read();
      impl->handler = g_signal_connect(impl->settings, "changed::enable-animations", G_CALLBACK(&Impl::changed),
                                       impl.get());
    }
  }
  if (schema) g_settings_schema_unref(schema);
  if (source) g_settings_schema_source_unref(source);
  return std::shared_ptr<ReduceMotionSetting>(new ReduceMotionSetting(std::move(impl)));
}

std::shared_ptr<ReduceMotionSetting> ReduceMotionSetting::desktop() {
  static const std::shared_ptr<ReduceMotionSetting> shared = open(nullptr);
  return shared;
}

std::shared_ptr<ReduceMotionSetting> ReduceMotionSetting::fromSchemas(const std::filesystem::path& schemaDir) {
  return open(&schemaDir);
}

bool ReduceMotionSetting::reduceMotion() const { return impl_->reduce; }
bool ReduceMotionSetting::installed() const { return impl_->settings != nullptr; }

ReduceMotionSetting::Watch ReduceMotionSetting::watch(Listener fn) {
  const int id = impl_->nextId++;
  impl_->listeners->emplace(id, std::move(fn));
  return Watch(impl_->listeners, id);
}

void ReduceMotionSetting::Watch::end() {
  if (auto l = listeners_.lock()) l->erase(id_);
  listeners_.reset();
}

ReduceMotionSetting::Watch& ReduceMotionSetting::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    end();
    listeners_ = std::move(other.listeners_);
    id_ = other.id_;
    other.listeners_.reset();
  }
  return *this;
}

ReduceMotionSetting::Watch::~Watch() { end(); }

}  // namespace platform
