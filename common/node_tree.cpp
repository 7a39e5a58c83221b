/*
 * Keeps an ordered forest of records in which vectors own the nodes, the tree's own for top nodes
 * and the parent's for the others, while parent_ points back up. A move passes ownership from one
 * vector to another, so plain pointers to a node stay valid until it is deleted or the tree is
 * cleared. Structural changes are bracketed by one listener call before and one after. BuildTree
 * links nodes by matching ParentCode with Code, MoveNode on request, and both go through
 * MoveUnder.
 */
#include "arv/common/node_tree.h"

#include <algorithm>

namespace arv {

namespace {

using TOwnedNodes = std::vector<std::unique_ptr<TTreeNode>>;

template <typename TNodes>
auto Find(TNodes& nodes, const TTreeNode* node) {
  return std::find_if(nodes.begin(), nodes.end(), [node](const auto& each) { return each.get() == node; });
}

}  // namespace

TTreeNode* TTreeNode::Child(int row) const {
  return row >= 0 && row < ChildCount() ? children_[static_cast<std::size_t>(row)].get() : nullptr;
}

bool TTreeNode::IsBelow(const TTreeNode* ancestor) const {
  if (!ancestor) return false;
  for (const TTreeNode* up = parent_; up; up = up->parent_) {
    if (up == ancestor) return true;
  }
  return false;
}

TTreeNode* TNodeTree::AddNode(const TNodeRec& rec) {
  std::unique_ptr<TTreeNode> node(new TTreeNode(rec));
  TTreeNode* added = node.get();
  // The row is announced before the vector grows, so it is the new node's index: with three top
  // nodes it is 3.
  if (listener_) listener_->NodeInserting(nullptr, static_cast<int>(top_.size()));
  top_.push_back(std::move(node));
  if (listener_) listener_->NodeInserted();
  return added;
}

void TNodeTree::BuildTree(const TNodeRecords& records) {
  if (records.empty()) return;
  // The matching list: the nodes already there in item order, then each new node as it comes.
  std::vector<TTreeNode*> listed = ItemOrder();
  listed.reserve(listed.size() + records.size());
  for (const TNodeRec& rec : records) {
    TTreeNode* added = AddNode(rec);
    listed.push_back(added);
    // Both directions are tried, so a child may come before its parent: after code 2 with parent
    // 1, the record with code 1 pulls that node under itself. If several nodes share a code, a
    // later match takes the child over. Of two records naming each other the first link stays,
    // because MoveUnder refuses the second as a cycle.
    for (TTreeNode* other : listed) {
      if (added->rec_.ParentCode == other->rec_.Code) MoveUnder(added, other);
      if (added->rec_.Code == other->rec_.ParentCode) MoveUnder(other, added);
    }
  }
}

TTreeNode* TNodeTree::AddChildNode(TTreeNode* parent, const TNodeRec& rec) {
  if (!parent) return AddNode(rec);
  std::unique_ptr<TTreeNode> node(new TTreeNode(rec));
  TTreeNode* added = node.get();
  node->parent_ = parent;
  if (listener_) listener_->NodeInserting(parent, parent->ChildCount());
  parent->children_.push_back(std::move(node));
  if (listener_) listener_->NodeInserted();
  return added;
}

void TNodeTree::UpdateNode(TTreeNode* node, const TNodeRec& rec) {
  if (!node) return;
  // Copied before the record is replaced, since the loop finds the nodes referring to this one by
  // its old code, wherever they hang. No node changes its place here.
  const std::string oldCode = node->rec_.Code;
  node->rec_ = rec;
  if (listener_) listener_->NodeChanged(node);
  for (TTreeNode* each : ItemOrder()) {
    if (each->rec_.ParentCode != oldCode) continue;
    each->rec_.ParentCode = rec.Code;
    if (listener_ && each != node) listener_->NodeChanged(each);
  }
}

void TNodeTree::DeleteNode(TTreeNode* node) {
  if (!node) return;
  TOwnedNodes& siblings = SiblingsOf(node);
  const auto it = Find(siblings, node);
  if (it == siblings.end()) return;
  if (listener_) listener_->NodeRemoving(node);
  const std::unique_ptr<TTreeNode> gone = std::move(*it);
  siblings.erase(it);
  if (listener_) listener_->NodeRemoved();
  // The subtree goes here, once the listener has let go of it.
}

// Refusing the node itself and its own subtree prevents cycles, which would cut that subtree off
// from top_.
bool TNodeTree::CanMoveNode(const TTreeNode* node, const TTreeNode* target) {
  return node && target && target != node && !target->IsBelow(node);
}

bool TNodeTree::MoveNode(TTreeNode* node, TTreeNode* target) {
  if (!CanMoveNode(node, target)) return false;
  // MoveUnder leaves the record alone, so ParentCode is brought in line with the new parent here.
  if (node->rec_.ParentCode != target->rec_.Code) {
    node->rec_.ParentCode = target->rec_.Code;
    if (listener_) listener_->NodeChanged(node);
  }
  MoveUnder(node, target);
  return true;
}

void TNodeTree::MoveUnder(TTreeNode* node, TTreeNode* target) {
  if (!CanMoveNode(node, target)) return;
  // The last child is already in place; a child further up does move to the end.
  if (node->parent_ == target && target->children_.back().get() == node) return;
  TOwnedNodes& from = SiblingsOf(node);
  const auto it = Find(from, node);
  if (it == from.end()) return;
  // The target row is counted before the removal: moving row 0 of three siblings announces 3,
  // though the node ends at row 2.
  if (listener_) listener_->NodeMoving(node, target, target->ChildCount());
  std::unique_ptr<TTreeNode> moved = std::move(*it);
  from.erase(it);
  moved->parent_ = target;
  target->children_.push_back(std::move(moved));
  if (listener_) listener_->NodeMoved(node);
}

void TNodeTree::Clear() {
  if (top_.empty()) return;
  if (listener_) listener_->TreeClearing();
  // Holds the old nodes until the function ends, so they still exist while the listener handles
  // TreeCleared.
  TOwnedNodes gone;
  gone.swap(top_);
  if (listener_) listener_->TreeCleared();
}

int TNodeTree::ChildCount(const TTreeNode* parent) const {
  return parent ? parent->ChildCount() : static_cast<int>(top_.size());
}

TTreeNode* TNodeTree::Child(const TTreeNode* parent, int row) const {
  if (parent) return parent->Child(row);
  return row >= 0 && row < static_cast<int>(top_.size()) ? top_[static_cast<std::size_t>(row)].get() : nullptr;
}

int TNodeTree::RowOf(const TTreeNode* node) const {
  if (!node) return -1;
  const TOwnedNodes& siblings = node->parent_ ? node->parent_->children_ : top_;
  const auto it = Find(siblings, node);
  return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

std::vector<TTreeNode*> TNodeTree::ItemOrder() const {
  std::vector<TTreeNode*> order;
  AppendDepthFirst(top_, order);
  return order;
}

std::vector<TTreeNode*> TNodeTree::Descendants(const TTreeNode* node) {
  std::vector<TTreeNode*> below;
  if (node) AppendDepthFirst(node->children_, below);
  return below;
}

// Appends each node before its children. Pushing siblings in reverse makes the first one come off
// the stack first: A with children A1 and A2, followed by B, gives A, A1, A2, B.
void TNodeTree::AppendDepthFirst(const TOwnedNodes& roots, std::vector<TTreeNode*>& out) {
  std::vector<TTreeNode*> stack;  // no recursion: the depth is the data's
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TTreeNode* node = stack.back();
    stack.pop_back();
    out.push_back(node);
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) stack.push_back(it->get());
  }
}

// The vector that owns the node; the node must not be null, as its parent_ is read.
TOwnedNodes& TNodeTree::SiblingsOf(const TTreeNode* node) { return node->parent_ ? node->parent_->children_ : top_; }

}  // namespace arv
