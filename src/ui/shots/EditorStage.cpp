/*
 * Builds the editor's surroundings in member order. The runtime and the machine run on the stage's
 * own virtual time, and the model runs on the runtime's main executor. The context gathers them
 * with callbacks that only count notifications, beeps and Settings openings. Without pickers from
 * the caller, the stage's NoPickers answer nothing.
 */
#include "ui/shots/EditorStage.hpp"

namespace ostrel::ui::shots {

// Relies on declaration order: context_ is declared last, so every member it refers to is built
// before it.
EditorStage::EditorStage(MachineState machine, Calendar calendar, Store* store, Pickers* pickers)
    : runtime_(time_),
      machine_(std::move(machine), &time_),
      platform_(machine_.platform()),
      settings_(Settings::inMemory),
      calendar_(std::move(calendar)),
      model_(runtime_.main()),
      context_{store,
               nullptr,
               nullptr,
               &model_,
               platform_,
               runtime_,
               machine_.commands(),
               pickers != nullptr ? *pickers : noPickers_,
               calendar_,
               [this] { ++notifications_; },
               [this] { ++beeps_; },
               [] {
                   return std::vector<InstalledApps::App>{{"Firefox", "org.mozilla.firefox"},
                                                          {"Files", "org.gnome.Nautilus"}};
               },
               [this] { ++settingsOpened_; }} {}

EditorStage::~EditorStage() = default;

} // namespace ostrel::ui::shots
