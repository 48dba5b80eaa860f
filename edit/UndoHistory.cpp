/*
 * Replays single edits on instances and keeps them in one list, where position_ parts the actions
 * that can be undone, below it, from those that can be redone. Steps of an interactive transform
 * are summed in the pending fields; BeginPending turns that sum into a TransformAction, and the
 * undo and redo queries close it first through CommitPending, so a half-finished drag can be
 * undone like any other edit. An action holds instance names rather than pointers, and a replay
 * leaves the instances it found selected.
 */
#include "edit/UndoHistory.h"

#include "edit/Placement.h"
#include "edit/Selection.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"

namespace korvex {

namespace {

constexpr size_t kNamesShown = 4;

}  // namespace

void MoveOp::Apply(Session& session, Instance& instance) const {
    Translate(session.level, session.observers, instance, delta_);
}

void MoveOp::Revert(Session& session, Instance& instance) const {
    Translate(session.level, session.observers, instance, -1.0f * delta_);
}

void ScaleOp::Apply(Session& session, Instance& instance) const {
    ScaleAbout(session.level, session.observers, instance, factor_, pivot_);
}

// The reciprocal about the same pivot undoes the scaling: a factor of 1.25 goes back by 0.8. The
// factor must not be zero.
void ScaleOp::Revert(Session& session, Instance& instance) const {
    ScaleAbout(session.level, session.observers, instance, 1.0f / factor_, pivot_);
}

void RotateOp::Apply(Session& session, Instance& instance) const {
    RotateAbout(session.level, session.observers, instance, rotation_, pivot_);
}

void RotateOp::Revert(Session& session, Instance& instance) const {
    // QuatInverse works in place, so it gets a copy and rotation_ stays fit for the next redo.
    Quat inverse = rotation_;
    QuatInverse(inverse);
    RotateAbout(session.level, session.observers, instance, inverse, pivot_);
}

void PropertiesOp::Apply(Session& session, Instance& instance) const {
    rotate_.Apply(session, instance);
    scale_.Apply(session, instance);
    move_.Apply(session, instance);
}

// Runs in the opposite order to Apply, because the pivot belongs to the place before the move.
// With pivot 0, factor 2 and a move of 10, a point at 1 goes to 2, then 12; back it goes to 2,
// then 1. Scaling back first would give 6, then -4.
void PropertiesOp::Revert(Session& session, Instance& instance) const {
    move_.Revert(session, instance);
    scale_.Revert(session, instance);
    rotate_.Revert(session, instance);
}

TransformAction::TransformAction(const Session& session, std::unique_ptr<TransformOp> op)
    : op_(std::move(op)) {
    const LevelDatabase& level = session.level;
    for (InstanceId id : session.selection.SelectionSet)
        if (const Instance* instance = level.Find(id)) instanceNames_.push_back(instance->name);
    if (const Instance* primary = level.Find(session.selection.PrimarySelection))
        primaryName_ = primary->name;
}

std::string TransformAction::Name() const {
    return op_->Name() + " of " + FormatNameList(instanceNames_);
}

void TransformAction::Redo(Session& session) {
    Run(session, true);
}

void TransformAction::Undo(Session& session) {
    Run(session, false);
}

void TransformAction::Run(Session& session, bool apply) {
    // The old selection goes first, since the loop builds the new one from the names that still
    // resolve.
    SelectOnly(session, InstanceId{});
    Selection& selection = session.selection;
    for (const std::string& name : instanceNames_) {
        Instance* instance = FindInstanceByName(session.level, name);
        if (!instance) continue;
        if (apply)
            op_->Apply(session, *instance);
        else
            op_->Revert(session, *instance);
        selection.SelectionSet.insert(instance->id);
        // The last instance found stands in as primary in case primaryName_ no longer resolves.
        selection.PrimarySelection = instance->id;
    }
    if (const Instance* primary = FindInstanceByName(session.level, primaryName_))
        selection.PrimarySelection = primary->id;
    ShowSelectionInfo(session);
}

std::string FormatNameList(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i > 0) text += ", ";
        text += "'" + names[i] + "'";
    }
    if (names.size() > kNamesShown)
        text += ", ... (+" + std::to_string(names.size() - kNamesShown) + " others)";
    return text;
}

UndoHistory::UndoHistory(Session& session) : session_(session) {}

void UndoHistory::AddScale(double factor, const Vec3& pivot) {
    scaleFactor_ = static_cast<float>(static_cast<double>(scaleFactor_) * factor);
    // The newest pivot replaces the one before, and the whole sum is recorded about it. The action
    // therefore matches the applied steps only while the steps of one sum share a pivot.
    pivot_ = pivot;
}

void UndoHistory::AddRotation(const Quat& step, const Vec3& pivot) {
    QuatCompose(rotation_, step);
    turned_ = true;
    pivot_ = pivot;
}

void UndoHistory::BeginPending(PendingKind kind, bool continueSame) {
    // CommitPending comes in with None and true, so it returns here when no transform is being
    // summed.
    if (continueSame && kind == kind_) return;
    std::unique_ptr<TransformOp> op;
    switch (kind_) {
        case PendingKind::Warp:
        case PendingKind::Drag:
            if (moveDelta_.x != 0.0f || moveDelta_.y != 0.0f || moveDelta_.z != 0.0f)
                op = std::make_unique<MoveOp>(moveDelta_);
            break;
        case PendingKind::Scale:
            if (scaleFactor_ != 1.0f) op = std::make_unique<ScaleOp>(scaleFactor_, pivot_);
            break;
        case PendingKind::Rotate:
            // Recorded even when the turns add up to none, as a drag that ends where it began;
            // not when no turn was made at all (each step refused).
            if (!turned_) break;
            // Rounding in a long run of composed steps lets the quaternion drift from unit length.
            QuatNormalize(rotation_);
            op = std::make_unique<RotateOp>(rotation_, pivot_);
            break;
        case PendingKind::None:
            break;
    }
    kind_ = kind;
    // The action reads the selection at this point, so a pending sum must be closed before the
    // selection changes, or it would name the wrong instances.
    if (op) PushUndoAction(std::make_unique<TransformAction>(session_, std::move(op)));
    // Resets only the fields that the new kind sums; the others wait until their own kind begins.
    switch (kind) {
        case PendingKind::Warp:
        case PendingKind::Drag:
            moveDelta_ = Vec3{};
            break;
        case PendingKind::Scale:
            scaleFactor_ = 1.0f;
            pivot_ = Vec3{};
            break;
        case PendingKind::Rotate:
            rotation_ = Quat{};
            turned_ = false;
            pivot_ = Vec3{};
            break;
        case PendingKind::None:
            break;
    }
}

void UndoHistory::PushUndoAction(std::unique_ptr<UndoAction> action) {
    session_.level.MarkChanged();
    // Saved at 5, undone to 3, then a new edit: two edits later the position is 5 again, but with
    // other contents. Without the reset that would pass for the saved state.
    if (savedPosition_ && *savedPosition_ > position_) savedPosition_.reset();  // that state is gone
    actions_.resize(position_);
    actions_.push_back(std::move(action));
    ++position_;
}

// Not a plain query: the commit may append an action and move position_.
bool UndoHistory::CanUndo() {
    CommitPending();
    return position_ > 0;
}

bool UndoHistory::CanRedo() {
    CommitPending();
    return position_ < actions_.size();
}

std::string UndoHistory::UndoText() {
    return CanUndo() ? "Undo " + actions_[position_ - 1]->Name() : std::string();
}

std::string UndoHistory::RedoText() {
    return CanRedo() ? "Redo " + actions_[position_]->Name() : std::string();
}

void UndoHistory::Undo() {
    if (!CanUndo()) {
        session_.status.Flash("Nothing (more) to undo");
        return;
    }
    session_.status.Flash(UndoText());
    --position_;
    // After the decrement position_ is the index of the action to undo: from 3 it runs
    // actions_[2]. Redo mirrors this and moves position_ only after the action has run.
    actions_[position_]->Undo(session_);
    ShowSelectionInfo(session_);
    UpdateModified();
}

void UndoHistory::Redo() {
    if (!CanRedo()) {
        session_.status.Flash("Nothing (more) to redo");
        return;
    }
    session_.status.Flash(RedoText());
    actions_[position_]->Redo(session_);
    ++position_;
    ShowSelectionInfo(session_);
    UpdateModified();
}

void UndoHistory::ClearUndoHistory() {
    // Ends the running sum as well, so that no later call can record it in the emptied list.
    CommitPending();
    while (!actions_.empty()) actions_.pop_back();
    position_ = 0;
    savedPosition_ = 0;
}

void UndoHistory::MarkSaved() {
    savedPosition_ = position_;
}

void UndoHistory::UpdateModified() {
    ++session_.level.changeCount;
    // Back at the saved state the flag stays as other edits left it; anywhere else the level
    // differs from its files.
    if (!savedPosition_ || *savedPosition_ != position_) session_.level.LevelModified = true;
}

}  // namespace korvex
