#pragma once
// The one linear history of undoable edits. Interactive transforms arrive as small steps that
// are applied at once and summed in a pending transform; the sum becomes one action when
// anything else happens (another kind of transform, a selection change, a menu opening, any
// other edit or history command). Actions name instances by their names and look them up each
// time they run, so an action stays valid after the objects it names were deleted and made
// again by other actions; a name that no longer resolves is skipped.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "level/Scene.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

struct Session;

class UndoAction {
public:
    virtual ~UndoAction() = default;
    virtual std::string Name() const = 0;
    virtual void Redo(Session& session) = 0;
    virtual void Undo(Session& session) = 0;
};

// A transform of one instance (with its sub-objects) and its inverse.
class TransformOp {
public:
    virtual ~TransformOp() = default;
    virtual std::string Name() const = 0;
    virtual void Apply(Session& session, Instance& instance) const = 0;
    virtual void Revert(Session& session, Instance& instance) const = 0;
};

class MoveOp final : public TransformOp {
public:
    explicit MoveOp(const Vec3& delta) : delta_(delta) {}
    std::string Name() const override { return "Move"; }
    void Apply(Session& session, Instance& instance) const override;
    void Revert(Session& session, Instance& instance) const override;

private:
    Vec3 delta_;
};

class ScaleOp final : public TransformOp {
public:
    ScaleOp(float factor, const Vec3& pivot) : factor_(factor), pivot_(pivot) {}
    std::string Name() const override { return "Scale"; }
    void Apply(Session& session, Instance& instance) const override;
    void Revert(Session& session, Instance& instance) const override;

private:
    float factor_;
    Vec3 pivot_;
};

class RotateOp final : public TransformOp {
public:
    RotateOp(const Quat& rotation, const Vec3& pivot) : rotation_(rotation), pivot_(pivot) {}
    std::string Name() const override { return "Rotate"; }
    void Apply(Session& session, Instance& instance) const override;
    void Revert(Session& session, Instance& instance) const override;

private:
    Quat rotation_;
    bool turned_ = false;  // a turn step was made since the pending rotation began
    Vec3 pivot_;
};

// Instance Properties: turned and scaled about one pivot, then moved.
class PropertiesOp final : public TransformOp {
public:
    PropertiesOp(const Vec3& delta, const Quat& rotation, float factor, const Vec3& pivot)
        : move_(delta), rotate_(rotation, pivot), scale_(factor, pivot) {}
    std::string Name() const override { return "Edit Instance Properties"; }
    void Apply(Session& session, Instance& instance) const override;
    void Revert(Session& session, Instance& instance) const override;

private:
    MoveOp move_;
    RotateOp rotate_;
    ScaleOp scale_;
};

// A transform of the instances that were selected when it was made, by name, in selection order.
class TransformAction final : public UndoAction {
public:
    // Takes the session's selection as it is now.
    TransformAction(const Session& session, std::unique_ptr<TransformOp> op);
    std::string Name() const override;
    void Redo(Session& session) override;
    void Undo(Session& session) override;

private:
    void Run(Session& session, bool apply);

    std::unique_ptr<TransformOp> op_;
    std::vector<std::string> instanceNames_;
    std::string primaryName_;
};

// 'a', 'b', 'c', 'd', ... (+2 others): the first four names quoted, then how many more.
std::string FormatNameList(const std::vector<std::string>& names);

enum class PendingKind { None, Warp, Drag, Scale, Rotate };

// Owned by the edit controller, which closes the pending transform before every command,
// records the commands' actions, and keeps the history in step with the level's saves and
// closes.
class UndoHistory final {
public:
    explicit UndoHistory(Session& session);
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // The pending transform: a step of kind joins the running sum when continueSame and the kind
    // is the same; otherwise the sum so far becomes an action and a new sum starts.
    void BeginPending(PendingKind kind, bool continueSame);
    void CommitPending() { BeginPending(PendingKind::None, true); }
    // The steps of the running sum (applied by the caller as they come).
    void AddMove(const Vec3& delta) { moveDelta_ += delta; }
    // The factor is taken in double and the product stored as a float, so a step and its
    // reciprocal step give exactly 1 back where float steps would not.
    void AddScale(double factor, const Vec3& pivot);
    void AddRotation(const Quat& step, const Vec3& pivot);

    // Records an action that has been applied already; whatever could have been redone goes.
    void PushUndoAction(std::unique_ptr<UndoAction> action);

    bool CanUndo();
    bool CanRedo();
    std::string UndoText();
    std::string RedoText();
    void Undo();
    void Redo();
    void ClearUndoHistory();

    size_t Size() const { return actions_.size(); }

    // The level differs from its files exactly when the history stands elsewhere than at the
    // last save (or an edit outside the history was made since): undoing past a save counts as
    // a change too, so the close prompt asks. The saved state is the history's position: the
    // edit controller records a transform still being summed before any save.
    void MarkSaved();

private:
    void UpdateModified();

    Session& session_;
    std::vector<std::unique_ptr<UndoAction>> actions_;
    size_t position_ = 0;
    // The position at the last save; none once the actions it stood after are gone.
    std::optional<size_t> savedPosition_ = 0;

    PendingKind kind_ = PendingKind::None;
    Vec3 moveDelta_;
    float scaleFactor_ = 1.0f;
    Quat rotation_;
    bool turned_ = false;  // a turn step was made since the pending rotation began
    Vec3 pivot_;
};

}  // namespace korvex
