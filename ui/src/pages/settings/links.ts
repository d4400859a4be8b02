// Where a user asks OMDb for a key; opened in the system browser.
export const OMDB_KEY_PAGE_URL = 'https://www.omdbapi.com/apikey.aspx';

export const OMDB_KEY_NAME = 'omdb_api_key';
