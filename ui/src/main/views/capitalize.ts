// "local" → "Local": how the views write an engine's name.
export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
