// Keys of the account service begin with this prefix; both key fields show it as their hint.
export const KEY_PLACEHOLDER = 'kst_live_…';
