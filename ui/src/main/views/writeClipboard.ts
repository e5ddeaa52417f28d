// The web view lets a page write the clipboard only while it handles the user's click, and the
// text to copy arrives later from a command: so the write starts at once with the text's promise.
export function writeClipboard(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem === 'undefined') {
    return text.then((value) => navigator.clipboard.writeText(value));
  }
  const blob = text.then((value) => new Blob([value], { type: 'text/plain' }));
  return navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
}
