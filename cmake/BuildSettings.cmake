# Build settings: every value the app must not carry in its source (keys, client ids, endpoints).
# Defaults are empty or the public production endpoints; secrets come from the cache
# (cmake -DPLUMQUILL_GOOGLE_OAUTH_CLIENT_SECRET=... or a preset), never from the repository.
set(PLUMQUILL_VERSION_LABEL "1.0.0+2" CACHE STRING "Version name and build number")
set(PLUMQUILL_ERROR_REPORTING_DSN "" CACHE STRING "Error-reporting DSN (empty: reports are not sent)")

set(PLUMQUILL_GOOGLE_OAUTH_CLIENT_ID "" CACHE STRING "Google OAuth desktop client id")
set(PLUMQUILL_GOOGLE_OAUTH_CLIENT_SECRET "" CACHE STRING "Google OAuth desktop client secret (not confidential for installed apps)")
set(PLUMQUILL_GOOGLE_PICKER_API_KEY "" CACHE STRING "Drive picker API key")
set(PLUMQUILL_GOOGLE_OAUTH_ISSUER "https://accounts.google.com" CACHE STRING "OpenID issuer of Google sign-in")
set(PLUMQUILL_GOOGLE_API_BASE "https://www.googleapis.com" CACHE STRING "Drive API base URL")
set(PLUMQUILL_SHEETS_API_BASE "https://sheets.googleapis.com" CACHE STRING "Sheets API base URL")

set(PLUMQUILL_BACKEND_API_KEY "" CACHE STRING "Backend web API key")
set(PLUMQUILL_BACKEND_APP_ID "" CACHE STRING "Backend application id")
set(PLUMQUILL_BACKEND_MESSAGING_SENDER_ID "" CACHE STRING "Backend messaging sender id")
set(PLUMQUILL_BACKEND_PROJECT_ID "" CACHE STRING "Backend project id")
set(PLUMQUILL_BACKEND_STORAGE_BUCKET "" CACHE STRING "Backend storage bucket")
set(PLUMQUILL_BACKEND_BUNDLE_ID "com.plumquill.app" CACHE STRING "Backend bundle identifier")
set(PLUMQUILL_IDENTITY_TOOLKIT_BASE "https://identitytoolkit.googleapis.com" CACHE STRING "Backend sign-in endpoint base")
set(PLUMQUILL_SECURE_TOKEN_BASE "https://securetoken.googleapis.com" CACHE STRING "Backend token refresh endpoint base")
set(PLUMQUILL_FIRESTORE_BASE "https://firestore.googleapis.com" CACHE STRING "Backend document store base")
set(PLUMQUILL_FUNCTIONS_BASE "" CACHE STRING "Callable functions base (empty: https://us-central1-<project>.cloudfunctions.net)")
set(PLUMQUILL_STORAGE_BASE "https://firebasestorage.googleapis.com" CACHE STRING "Backend storage bucket REST endpoint")
set(PLUMQUILL_INBOUND_MAIL_DOMAIN "in.plumquill.app" CACHE STRING "Domain of the receipt forwarding addresses")
set(PLUMQUILL_PAGES_BASE "" CACHE STRING "Base URL of the hosted pages (privacy)")
set(PLUMQUILL_WEBSITE_URL "https://plumquill.app" CACHE STRING "Product web site, linked from exported sheets")
set(PLUMQUILL_WEBSITE_LABEL "plumquill.app" CACHE STRING "Label of the product web-site link")
set(PLUMQUILL_UPDATE_MANIFEST_URL "" CACHE STRING "Update manifest address (https, ending in /version.json; empty: no update check)")
set(PLUMQUILL_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key that signs updates: the 32 raw bytes in base64 (empty: no update is ever offered)")
set(PLUMQUILL_UPDATE_DOWNLOAD_PAGE "https://plumquill.app/download" CACHE STRING "Page opened when an update cannot be installed in place")
set(PLUMQUILL_UPDATE_ALLOWED_HOSTS "" CACHE STRING "Hosts, besides the manifest's, that may serve update archives (separated by ;)")
set(PLUMQUILL_PAYMENT_LINK_BASE "https://paypal.me/" CACHE STRING "Base address of the payment links printed on invoices (https, ending in /)")

set(PLUMQUILL_TESSERACT_PROGRAM "/usr/bin/tesseract" CACHE FILEPATH "Local OCR program")
set(PLUMQUILL_TESSDATA_DIR "/usr/share/tesseract-ocr/5/tessdata" CACHE PATH "Language data of the local OCR program")

execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE PLUMQUILL_BUILD_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE _git_result)
if(NOT _git_result EQUAL 0 OR PLUMQUILL_BUILD_COMMIT STREQUAL "")
  set(PLUMQUILL_BUILD_COMMIT "unknown")
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/app/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
