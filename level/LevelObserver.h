#pragma once
// What the parts that keep state of their own about the loaded level (the renderer's GL
// objects, its terrain and its shadows, the edit history) are told when the level changes.
// Every change to a loaded level goes through the level's own operations (level/, edit/), which
// send these; an observer never changes the level in return. Each notification does nothing by
// default.

#include <algorithm>
#include <vector>

#include "level/Scene.h"

namespace korvex {

struct BoundingSphere;
struct DecodedImage;
struct LevelDatabase;
class Texture;

class LevelObserver {
public:
    virtual ~LevelObserver() = default;

    // A level has been read into the database (its instances and models exist).
    virtual void LevelLoaded(const LevelDatabase&) {}
    // The level's files now hold what the level holds.
    virtual void LevelSaved(const LevelDatabase&) {}
    // The level's data is about to go (closed, or replaced by a load): whatever was kept for its
    // instances, models and textures must be let go now.
    virtual void LevelClosing(const LevelDatabase&) {}
    // The instance was moved, turned or scaled; before is its bounding sphere before the change.
    virtual void InstanceMoved(const Instance&, const BoundingSphere& /*before*/) {}
    // Instances joined the list (clones, inserted triggers); they are in the list already.
    virtual void InstancesAdded(const std::vector<InstanceId>&) {}
    // The instance is about to leave the list; it can still be read.
    virtual void InstanceRemoved(const Instance&) {}
    // The model is about to be destroyed (a mesh deleted for good; its instances have left the
    // list already); it can still be read.
    virtual void ModelRemoved(const Model&) {}
    // A level texture's image was decoded to be filled at once (the sky; the others are filled
    // when first drawn).
    virtual void TextureDecoded(const Texture&, const DecodedImage&) {}
};

// Passes every notification on to each added observer, in the order they were added.
class LevelObservers final : public LevelObserver {
public:
    void Add(LevelObserver* observer) {
        if (observer && std::find(list_.begin(), list_.end(), observer) == list_.end())
            list_.push_back(observer);
    }
    void Remove(LevelObserver* observer) {
        list_.erase(std::remove(list_.begin(), list_.end(), observer), list_.end());
    }

    void LevelLoaded(const LevelDatabase& level) override {
        for (LevelObserver* o : list_) o->LevelLoaded(level);
    }
    void LevelSaved(const LevelDatabase& level) override {
        for (LevelObserver* o : list_) o->LevelSaved(level);
    }
    void LevelClosing(const LevelDatabase& level) override {
        for (LevelObserver* o : list_) o->LevelClosing(level);
    }
    void InstanceMoved(const Instance& instance, const BoundingSphere& before) override {
        for (LevelObserver* o : list_) o->InstanceMoved(instance, before);
    }
    void InstancesAdded(const std::vector<InstanceId>& ids) override {
        for (LevelObserver* o : list_) o->InstancesAdded(ids);
    }
    void InstanceRemoved(const Instance& instance) override {
        for (LevelObserver* o : list_) o->InstanceRemoved(instance);
    }
    void ModelRemoved(const Model& model) override {
        for (LevelObserver* o : list_) o->ModelRemoved(model);
    }
    void TextureDecoded(const Texture& texture, const DecodedImage& image) override {
        for (LevelObserver* o : list_) o->TextureDecoded(texture, image);
    }

private:
    std::vector<LevelObserver*> list_;
};

}  // namespace korvex
