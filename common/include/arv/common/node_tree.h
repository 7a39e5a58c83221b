// The tree builder's logic: coded records hung under the record whose code is their parent code,
// and the operations that keep records and tree in step afterwards (add, rename, delete, move).
//
// Every node owns a copy of its record; the records passed in stay the caller's. Codes are GBK
// bytes compared exactly (case-sensitive, no trimming; two empty codes are equal). A move that would
// put a node under itself or one of its own descendants is refused before anything changes, so the
// tree never holds a cycle. Node pointers stay valid until their node (or an ancestor) is deleted
// or the tree is cleared. A listener hears every change of shape as it happens, so that a view can
// follow without being rebuilt; a change that changes nothing is not reported.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace arv {

struct TNodeRec {
  std::string Code;
  // A value that matches no other node's Code, or that equals the node's own Code, leaves the node
  // at the top level.
  std::string ParentCode;
  std::string Name;  // the caption
  std::vector<std::string> Extra;  // the caller's own texts, in order
};

using TNodeRecords = std::vector<TNodeRec>;

class TNodeTree;

class TTreeNode {
 public:
  const TNodeRec& Rec() const { return rec_; }
  TTreeNode* Parent() const { return parent_; }
  int ChildCount() const { return static_cast<int>(children_.size()); }
  TTreeNode* Child(int row) const;
  // True when ancestor stands somewhere above this node (not for the node itself).
  bool IsBelow(const TTreeNode* ancestor) const;

 private:
  friend class TNodeTree;
  explicit TTreeNode(TNodeRec rec) : rec_(std::move(rec)) {}

  TNodeRec rec_;
  TTreeNode* parent_ = nullptr;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

// Told of each change around the change itself: the "ing" call while the tree is still as it was,
// the "ed" call once it is done. parent nullptr is the top level; row counts in the tree before
// the change.
class TNodeTreeListener {
 public:
  virtual void NodeInserting(const TTreeNode* parent, int row) = 0;
  virtual void NodeInserted() = 0;
  virtual void NodeMoving(const TTreeNode* node, const TTreeNode* target, int row) = 0;
  virtual void NodeMoved(const TTreeNode* node) = 0;
  virtual void NodeRemoving(const TTreeNode* node) = 0;
  virtual void NodeRemoved() = 0;
  virtual void NodeChanged(const TTreeNode* node) = 0;  // its record was replaced
  virtual void TreeClearing() = 0;
  virtual void TreeCleared() = 0;

 protected:
  ~TNodeTreeListener() = default;
};

class TNodeTree {
 public:
  TNodeTree() = default;
  TNodeTree(const TNodeTree&) = delete;
  TNodeTree& operator=(const TNodeTree&) = delete;

  // One listener at most; nullptr stops the reports.
  void SetListener(TNodeTreeListener* listener) { listener_ = listener; }

  // A new top-level node after the last one, with a copy of the record.
  TTreeNode* AddNode(const TNodeRec& rec);
  // Adds a node per record in array order and links parents and children: each new node is
  // compared with every node listed so far (the nodes already in the tree in item order, then the
  // new ones); it moves under each node whose Code is its ParentCode, and each node whose
  // ParentCode is its Code moves under it. Later matches win; a move that would make a cycle is
  // refused, which breaks cycles of codes.
  void BuildTree(const TNodeRecords& records);
  // The new node becomes the last child of parent (top level when parent is nullptr). The record's
  // ParentCode is kept as given.
  TTreeNode* AddChildNode(TTreeNode* parent, const TNodeRec& rec);
  // Replaces the node's record, then every node (this one included) whose ParentCode was the
  // node's old Code gets its new Code as ParentCode. No node changes its place.
  void UpdateNode(TTreeNode* node, const TNodeRec& rec);
  // The node with everything below it.
  void DeleteNode(TTreeNode* node);
  // The node becomes the last child of target, with its subtree, and its ParentCode becomes the
  // target's Code. False, with nothing changed, when CanMoveNode says no.
  bool MoveNode(TTreeNode* node, TTreeNode* target);
  // False for a missing node or target, and for a target that is the node or lies below it.
  static bool CanMoveNode(const TTreeNode* node, const TTreeNode* target);
  void Clear();

  // parent nullptr: the top level.
  int ChildCount(const TTreeNode* parent) const;
  TTreeNode* Child(const TTreeNode* parent, int row) const;
  int RowOf(const TTreeNode* node) const;
  bool Empty() const { return top_.empty(); }
  // Every node, each followed by its descendants, depth first: the view's item order.
  std::vector<TTreeNode*> ItemOrder() const;
  // The nodes below node in the same order, node itself not included.
  static std::vector<TTreeNode*> Descendants(const TTreeNode* node);

 private:
  static void AppendDepthFirst(const std::vector<std::unique_ptr<TTreeNode>>& roots, std::vector<TTreeNode*>& out);
  std::vector<std::unique_ptr<TTreeNode>>& SiblingsOf(const TTreeNode* node);
  // The move of the view: refused under the node itself or a descendant; no report when the node
  // already is the target's last child.
  void MoveUnder(TTreeNode* node, TTreeNode* target);

  std::vector<std::unique_ptr<TTreeNode>> top_;
  TNodeTreeListener* listener_ = nullptr;
};

}  // namespace arv
