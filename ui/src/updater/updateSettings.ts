// Where the installer comes from when the version document names no address for this build.
// Empty: there is none, and a download without an address fails with NO_INSTALLER_ADDRESS instead
// of asking an address that does not exist.
export const FALLBACK_INSTALLER_URL = '';

export const NO_INSTALLER_ADDRESS = 'No installer address is known for this update';
