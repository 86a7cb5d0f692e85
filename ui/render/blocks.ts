// The blocks of the rendered content. A long document's blocks go in grouped: each group stands
// in a part element (`markdown-part`), which lays out as a plain block with no box of its own
// (document.css), so block margins collapse across parts exactly as between siblings. Every time
// an element grows, WebKit visits all of its children again for style and layout; with parts, an
// append visits a few hundred parts and the new part's blocks, not every block already in.
//
// Parts are a custom element, which the sanitizer never lets through from a document: an element
// of that name in the content is always one of ours. Code that reads "the blocks of the
// document" goes through `contentBlocks`, which steps into parts.

/** The name of the element that groups blocks of a long document. */
export const PART_TAG = 'markdown-part';

/** Elements a part holds at most, so that a change inside one part visits only so many. */
export const PART_BLOCKS = 256;

/** Whether `node` is a part. */
export function isPart(node: Node | null | undefined): node is HTMLElement {
  return !!node && node.nodeType === 1 && (node as Element).localName === PART_TAG;
}

/** Whether `parent` holds the blocks of `content` directly: the content element or one of its parts. */
export function holdsBlocks(content: Node, parent: Node | null): boolean {
  return parent === content || (isPart(parent) && parent.parentNode === content);
}

/** The blocks of `content` in order, whether grouped in parts or not. */
export function contentBlocks(content: ParentNode): Element[] {
  const out: Element[] = [];
  for (let el = content.firstElementChild; el; el = el.nextElementSibling) {
    if (isPart(el)) for (let block = el.firstElementChild; block; block = block.nextElementSibling) out.push(block);
    else out.push(el);
  }
  return out;
}

/** The block (or loose top-level node) of `content` that holds `node`, or null when it is not in it. */
export function blockOf(content: Node, node: Node): Node | null {
  let n: Node | null = node;
  while (n && !holdsBlocks(content, n.parentNode)) n = n.parentNode;
  return n;
}

/** The first node of the blocks' level of `content`: its first child, or the first child of its first part. */
export function firstAtBlockLevel(content: Node): ChildNode | null {
  let n = content.firstChild;
  while (n && isPart(n)) {
    if (n.firstChild) return n.firstChild;
    n = n.nextSibling;
  }
  return n;
}

/**
 * The node after `node` at the blocks' level of `content`, stepping from the end of a part into
 * the next one (and into a part that follows).
 */
export function nextAtBlockLevel(content: Node, node: Node): ChildNode | null {
  let n: ChildNode | null = node.nextSibling;
  let parent: Node | null = node.parentNode;
  for (;;) {
    if (!n) {
      if (!isPart(parent) || parent.parentNode !== content) return null;
      n = parent.nextSibling;
      parent = content;
      continue;
    }
    if (!isPart(n)) return n;
    if (n.firstChild) return n.firstChild;
    n = n.nextSibling;
  }
}

/**
 * Appends the nodes of `fragment` to `content` in parts of at most `perPart` elements each.
 * Loose text between blocks goes with the block before it.
 */
export function appendInParts(content: Element, fragment: DocumentFragment, perPart = PART_BLOCKS): void {
  const doc = content.ownerDocument;
  const parts = doc.createDocumentFragment();
  while (fragment.firstChild) {
    const part = doc.createElement(PART_TAG);
    const nodes: ChildNode[] = [];
    let elements = 0;
    for (let n: ChildNode | null = fragment.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 1 && elements++ === perPart) break;
      nodes.push(n);
    }
    part.append(...nodes);
    parts.appendChild(part);
  }
  content.appendChild(parts);
}

/** Replaces every part in `root` by the blocks it holds (copies that leave the page, such as exports). */
export function unwrapParts(root: ParentNode): void {
  for (const part of Array.from(root.querySelectorAll(PART_TAG))) part.replaceWith(...Array.from(part.childNodes));
}
