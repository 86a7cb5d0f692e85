// Plain-text links: the linkifier's settings, and a search for links that costs in proportion to
// the words that can hold one and runs the linkifier's patterns as compiled code in the web view.
import type { MarkdownIt } from 'markdown-it';
import { LinkifyIt, REBuilder } from 'linkify-it';
import { Any, Cc, P, Z } from 'uc.micro';
import { compiledForJit, isOptionalGroup, isSingleSequence, rewriteForJit } from './regexForJit';

/** Host names with a known top-level domain are linked without a scheme; IP addresses are not. */
const LINK_SETTINGS = { fuzzyLink: true, fuzzyEmail: true, fuzzyIP: false } as const;

/**
 * A pattern that ends in a part that always matches (the optional path of a link), searched as
 * its head followed by that part. As nothing comes after the tail and it cannot fail, the
 * first match of the whole is the first match of the head with the tail's match appended;
 * split this way, the head stays small enough to be compiled, and the tail is only tried
 * where a head was found.
 */
class HeadThenTail extends RegExp {
  constructor(
    head: string,
    flags: string,
    private readonly tail: RegExp,
  ) {
    super(head, flags);
  }

  override exec(text: string): RegExpExecArray | null {
    const m = super.exec(text);
    if (m === null) return null;
    const end = m.index + m[0].length;
    this.tail.lastIndex = end;
    const rest = this.tail.exec(text);
    if (rest !== null && rest[0] !== '') {
      m[0] += rest[0];
      if (this.global || this.sticky) this.lastIndex = end + rest[0].length;
    }
    return m;
  }
}

/**
 * The linkifier's patterns in forms the web view compiles: counted repeats written out, and
 * the patterns that end with a link's path split before it. Each form is only used where the
 * library's own pattern has the shape it was made for; otherwise the library's pattern is
 * used as it is, rewritten only in ways that hold for any pattern.
 */
class CompiledPatterns extends REBuilder {
  private compiled(key: string, make: () => RegExp): RegExp {
    return (this.cache[`compiled_${key}`] ??= make());
  }

  /**
   * `re` split before the link's path where it is `prefix` followed by `body` and the path
   * (in a group of their own if `grouped`). Each piece must be one sequence, so that nothing
   * of the head is an alternative to the path.
   */
  private splitBeforePath(re: RegExp, prefix: string, body: string, grouped: boolean): RegExp {
    const path = this.get_path().source;
    const whole = grouped ? `${prefix}(?:${body}${path})` : `${prefix}${body}${path}`;
    const fits =
      new RegExp(whole, re.flags).source === re.source &&
      isOptionalGroup(path) &&
      (prefix === '' || isSingleSequence(prefix)) &&
      isSingleSequence(body);
    if (!fits) return compiledForJit(re);
    const head = grouped ? `${prefix}(?:${body})` : `${prefix}${body}`;
    const tail = new RegExp(rewriteForJit(path), re.flags.replace(/[gy]/g, '') + 'y');
    return new HeadThenTail(rewriteForJit(head), re.flags, tail);
  }

  override get_fuzzy_link_search(): RegExp {
    return this.compiled('fuzzy_link_search', () => {
      const prefix = `(^|(?![.:/\\-_@])(?:[$+<=>^\`|\uff5c]|${this.src_ZPCc}))`;
      const body = `(?![$+<=>^\`|\uff5c])${this.get_fuzzy_url_host_port().source}`;
      return this.splitBeforePath(super.get_fuzzy_link_search(), prefix, body, true);
    });
  }

  override get_http_validator(): RegExp {
    return this.compiled('http_validator', () => {
      const prefix = '\\/\\/' + (this.opts.urlAuth ? this.get_auth().source : '');
      return this.splitBeforePath(super.get_http_validator(), prefix, this.get_url_host_port().source, false);
    });
  }

  override get_relative_proto_validator(): RegExp {
    return this.compiled('relative_proto_validator', () => compiledForJit(super.get_relative_proto_validator()));
  }

  override get_fuzzy_mail_host_search(): RegExp {
    return this.compiled('fuzzy_mail_host_search', () => compiledForJit(super.get_fuzzy_mail_host_search()));
  }

  override get_mailto_validator(): RegExp {
    return this.compiled('mailto_validator', () => compiledForJit(super.get_mailto_validator()));
  }
}

/**
 * The ASCII characters a character-class pattern matches, as one class. In a pattern built
 * with it instead of the full class, a text made only of ASCII characters matches exactly as
 * before: such a text holds no other character to test, and with the case-insensitive flag no
 * character outside ASCII folds onto one inside it.
 */
function asciiClass(source: string): string {
  const re = new RegExp(`^(?:${source})$`);
  let members = '';
  for (let c = 0; c < 0x80; c++) {
    if (re.test(String.fromCharCode(c))) members += `\\x${c.toString(16).padStart(2, '0')}`;
  }
  return members === '' ? '[^\\s\\S]' : `[${members}]`;
}

/**
 * The patterns with every Unicode class cut down to its ASCII part, for words made only of
 * ASCII characters. The full classes are long alternations that make the patterns too large
 * to compile and slow to run.
 */
class AsciiPatterns extends CompiledPatterns {
  override src_Any = asciiClass(Any.source);
  override src_Cc = asciiClass(Cc.source);
  override src_Z = asciiClass(Z.source);
  override src_P = asciiClass(P.source);
  override src_ZPCc = asciiClass([Z.source, P.source, Cc.source].join('|'));
  override src_ZCc = asciiClass([Z.source, Cc.source].join('|'));
}

/** What every link holds; none of it spans a space, tab or line break. */
const CAN_HOLD_LINK = /(?:https?|ftp|mailto):|\/\/|@|\.(?:[a-z]|[^\x00-\x7f])/i;
const CAN_HOLD_LINK_ANYWHERE = new RegExp(CAN_HOLD_LINK.source, 'gi');
/** Space, tab, line feed and carriage return end a word. */
const isWordBreak = (c: number) => c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
const ONLY_ASCII = /^[\x00-\x7f]*$/;

/**
 * Applies the plain-text link settings to `md` and replaces its search for links.
 *
 * A link never spans a space, tab or line break, and each of those is a boundary to the
 * linkifier just as the start and end of a text are. So a text's links are those found in its
 * words one by one, and only words that can hold a link need the search: every link starts
 * with a scheme ("http:", "https:", "ftp:", "mailto:", "//"), or is an e-mail address ("@"),
 * or is a host name whose last dot is followed by its top-level domain, which begins with a
 * letter (an IP address is not linked without a scheme). Words made only of ASCII characters
 * are searched with patterns cut down to ASCII, which find the same links.
 */
export function configureLinkify(md: MarkdownIt): void {
  // markdown-it also asks its linkifier directly for a link where a scheme starts.
  md.linkify = new LinkifyIt({ ...LINK_SETTINGS, rebuilder: new CompiledPatterns() });
  // Separate linkifiers search the words: the one markdown-it holds answers with the words'
  // results, and its own search must not call back into this.
  const full = new LinkifyIt({ ...LINK_SETTINGS, rebuilder: new CompiledPatterns() });
  const ascii = new LinkifyIt({ ...LINK_SETTINGS, rebuilder: new AsciiPatterns() });
  type Match = NonNullable<ReturnType<typeof full.match>>[number];
  const search = (text: string): Match[] => {
    const links: Match[] = [];
    // Each place that could start a link leads to the word around it; the search goes on
    // after that word.
    CAN_HOLD_LINK_ANYWHERE.lastIndex = 0;
    for (let hint = CAN_HOLD_LINK_ANYWHERE.exec(text); hint !== null; hint = CAN_HOLD_LINK_ANYWHERE.exec(text)) {
      let start = hint.index;
      while (start > 0 && !isWordBreak(text.charCodeAt(start - 1))) start--;
      let end = CAN_HOLD_LINK_ANYWHERE.lastIndex;
      while (end < text.length && !isWordBreak(text.charCodeAt(end))) end++;
      CAN_HOLD_LINK_ANYWHERE.lastIndex = end;
      const word = text.slice(start, end);
      const found = (ONLY_ASCII.test(word) ? ascii : full).match(word);
      if (found === null) continue;
      // The matches are new objects of this search; they move to the word's place in the text.
      for (const m of found) {
        m.index += start;
        m.lastIndex += start;
        links.push(m);
      }
    }
    return links;
  };
  // markdown-it asks whether a paragraph, and then each of its texts, can hold a link before
  // it searches the text. The answers only decide whether a text is searched, so a cheap one
  // that is never wrongly "no" gives the same links and spares searching every word twice. A
  // text that the cheap answer lets through but holds no link gets an empty list, which
  // leaves it as it was.
  md.linkify.test = (text: string) => CAN_HOLD_LINK.test(text);
  md.linkify.match = (text: string) => search(text) as ReturnType<typeof md.linkify.match>;
}
