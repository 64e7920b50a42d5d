#include "PlimoMac/Shell/MotionPreference.h"

// Qt's "signals" keyword would rewrite a field name in the GIO headers.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace plimo::motion {

namespace {
bool motionIsReduced = false;
}  // namespace

bool reduced() { return motionIsReduced; }

void setReduced(bool reduce) { motionIsReduced = reduce; }

void loadDesktopPreference() {
  // Looked up first: opening a schema that is not installed aborts.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return;
  const bool known = g_settings_schema_has_key(schema, "enable-animations");
  g_settings_schema_unref(schema);
  if (!known) return;
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  setReduced(!g_settings_get_boolean(settings, "enable-animations"));
  g_object_unref(settings);
}

}  // namespace plimo::motion
