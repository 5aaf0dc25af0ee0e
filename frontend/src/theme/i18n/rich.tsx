// Texts with tags, rendered safely: the tags are read from the translation alone, before any
// variable is filled in, so a value (a search text, a first name) can never become markup. Every
// piece reaches the page as React text; only tags the caller names become elements.
import { cloneElement, Fragment, isValidElement, type ReactElement, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export type TagRenderer = ReactElement | ((children: ReactNode) => ReactNode);

export interface RichTextProps {
  k: string;
  values?: Record<string, unknown>;
  tags?: Record<string, TagRenderer>;
}

type Node = string | { tag: string; children: Node[] };

const TOKEN = /<(\/?)([A-Za-z0-9_]+)\s*(\/?)>/g;

// Splits a text into plain pieces and tag elements; an unmatched closing tag is dropped and an
// unclosed one ends with the text.
export function parseTags(text: string): Node[] {
  const root: Node[] = [];
  const stack: { tag: string; children: Node[] }[] = [];
  const top = () => (stack.length ? stack[stack.length - 1].children : root);
  let last = 0;
  for (const match of text.matchAll(TOKEN)) {
    if (match.index! > last) top().push(text.slice(last, match.index));
    last = match.index! + match[0].length;
    const [, closing, tag, selfClosing] = match;
    if (selfClosing) top().push({ tag, children: [] });
    else if (!closing) {
      const node = { tag, children: [] as Node[] };
      top().push(node);
      stack.push(node);
    } else {
      const at = stack.map((n) => n.tag).lastIndexOf(tag);
      if (at >= 0) stack.length = at;
    }
  }
  if (last < text.length) top().push(text.slice(last));
  return root;
}

// Variables are replaced by markers from the private use area, which no translation holds.
const OPEN = '\uE000';
const CLOSE = '\uE001';
const MARKER = /\uE000([^\uE001]*)\uE001/g;

function fill(text: string, values: Record<string, unknown>): string {
  return text.replace(MARKER, (_, name: string) => {
    const value = values[name];
    return value === undefined || value === null ? '' : String(value);
  });
}

function render(nodes: Node[], values: Record<string, unknown>, tags: Record<string, TagRenderer>, path: string): ReactNode[] {
  return nodes.map((node, i) => {
    const key = `${path}.${i}`;
    if (typeof node === 'string') return <Fragment key={key}>{fill(node, values)}</Fragment>;
    const children = render(node.children, values, tags, key);
    const renderer = tags[node.tag];
    const inner = children.length ? children : undefined;
    if (renderer === undefined) return <Fragment key={key}>{inner}</Fragment>;
    if (typeof renderer === 'function') return <Fragment key={key}>{renderer(inner)}</Fragment>;
    if (isValidElement(renderer)) return cloneElement(renderer, { key }, inner ?? (renderer.props as { children?: ReactNode }).children);
    return <Fragment key={key}>{inner}</Fragment>;
  });
}

// The translated text with its variables, as React nodes.
export function richNodes(
  translate: (key: string, options: Record<string, unknown>) => string,
  k: string,
  values: Record<string, unknown> = {},
  tags: Record<string, TagRenderer> = {},
): ReactNode[] {
  const markers: Record<string, unknown> = {};
  for (const name of Object.keys(values)) markers[name] = OPEN + name + CLOSE;
  // The plural form is chosen by the real count; a number cannot carry markup.
  if (typeof values.count === 'number') markers.count = values.count;
  const text = translate(k, markers);
  return render(parseTags(text), values, tags, k);
}

export function RichText({ k, values, tags }: RichTextProps) {
  const { t } = useTranslation();
  return <>{richNodes((key, options) => t(key, options) as string, k, values, tags)}</>;
}
